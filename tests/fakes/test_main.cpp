// Test entry point: before any test runs, every service address and the AWS
// endpoint point at loopback, and instance metadata is off, so no test can
// reach another machine even when run outside ctest.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  const char* loopback = "http://127.0.0.1:9/rpc";
  for (const char* name :
       {"DB_SERVICE_ADDR", "DYNAMO_SERVICE_ADDR", "TASK_RUNNER_ADDR", "ARCHIVES_SERVICE_ADDR",
        "ECS_STATE_SERVICE_ADDR", "SCHEMA_SERVICE_ADDR", "SECRET_SERVICE_ADDR", "PING_SERVICE_ADDR",
        "WAREHOUSE_QA_SERVICE_ADDR", "FEATURE_FLAG_SERVICE_ADDR"}) {
    setenv(name, loopback, 1);
  }
  setenv("NSQ_LOOKUP_ADDR", "127.0.0.1:9", 1);
  setenv("AWS_EC2_METADATA_DISABLED", "true", 1);
  setenv("AWS_ENDPOINT_URL", "http://127.0.0.1:9", 1);
  setenv("AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials", 1);
  setenv("AWS_CONFIG_FILE", "/nonexistent/config", 1);
  for (const char* name : {"AWS_PROFILE", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN",
                           "AWS_CONTAINER_CREDENTIALS_RELATIVE_URI", "AWS_CONTAINER_CREDENTIALS_FULL_URI",
                           "AWS_REGION", "AWS_DEFAULT_REGION"}) {
    unsetenv(name);
  }
  setenv("QX_TEST_SOURCE_DIR", QX_SOURCE_DIR, 1);
  setenv("QX_TEST_BINARY", QX_BINARY_PATH, 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
