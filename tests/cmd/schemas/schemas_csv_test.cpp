// export and import of schemas as CSV against the fake services.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <streambuf>
#include <string>
#include <vector>

#include "cmd/schemas/schemas.h"
#include "cmd/schemas/schemas_fixture.h"

namespace qx {
namespace {

using nlohmann::json;
using namespace schemas_fixture;

// Ten columns in export order. Import finds columns by name, so its input need not follow this
// order.
const std::string kHeader =
    "project_id,project_slug,source,collection,warehouse_id,property,enabled,type,created_at,last_seen_at\n";

TEST(SchemasExport, WritesOneRowPerCollectionAndProperty) {
  auto schemas = twoSchemas();
  // The collection's leading space, comma and quotes, and the property's comma, test quoting. Such
  // fields are wrapped in quotes with inner quotes doubled, as the expected rows show.
  schemas.push_back(schemaJSON("p1", "web", " spaced, \"odd\"", "w1", true, {{"a,b", true, "int"}}));
  schemas.push_back(schemaJSON("p1", "web", "zero", "w1", true, {}));
  // A zero created_at is written as it is, not left blank.
  schemas.back()["created_at"] = "0001-01-01T00:00:00Z";
  SchemaService f(schemas);
  ASSERT_TRUE(f.run({"export", "-p", "p1", "-w", "w1"}));
  // Rows sort by source, then collection, then property. The collection row, with empty property,
  // type and last_seen_at, comes before its properties. api sorts before web, and " spaced..."
  // before pages because a space sorts before letters.
  EXPECT_EQ(f.s.out.str(), kHeader +
                               "p1,web-app,api,tracks,w1,,false,,2023-06-01T12:00:00Z,\n"
                               "p1,web-app,api,tracks,w1,event,false,varchar,2024-01-01T00:00:00+02:00,"
                               "2024-05-01T10:00:00Z\n"
                               "p1,web-app,web,\" spaced, \"\"odd\"\"\",w1,,true,,2023-06-01T12:00:00Z,\n"
                               "p1,web-app,web,\" spaced, \"\"odd\"\"\",w1,\"a,b\",true,int,2024-01-01T00:00:00+02:00,"
                               "2024-05-01T10:00:00Z\n"
                               "p1,web-app,web,pages,w1,,true,,2023-06-01T12:00:00Z,\n"
                               "p1,web-app,web,pages,w1,id,true,varchar,2024-01-01T00:00:00+02:00,2024-05-01T10:00:00Z\n"
                               "p1,web-app,web,pages,w1,title,false,text,2024-01-01T00:00:00+02:00,2024-05-01T10:00:00Z\n"
                               "p1,web-app,web,pages,w1,url,true,varchar,2024-01-01T00:00:00+02:00,2024-05-01T10:00:00Z\n"
                               "p1,web-app,web,zero,w1,,true,,0001-01-01T00:00:00Z,\n");
  // Four collections of p1 show the slug web-app on every row from a single project lookup.
  EXPECT_EQ(f.svc.callCount("Project.GetOne"), 1u);  // one lookup per project

  // With no schemas the output is still the header.
  SchemaService none(std::vector<json>{});
  ASSERT_TRUE(none.run({"export", "-p", "p1"}));
  EXPECT_EQ(none.s.out.str(), kHeader);
}

TEST(SchemasExport, PickerTalksOnStandardError) {
  // The input "0\n" answers the picker's question, and the picked warehouse, w1, is what
  // Schema.Get receives.
  SchemaService f(twoSchemas(), "0\n");
  ASSERT_TRUE(f.run({"export", "-W", "acme"}));
  // Standard output starts with the header, so the picker wrote nothing there before the CSV.
  EXPECT_TRUE(f.s.out.str().starts_with(kHeader)) << f.s.out.str();
  EXPECT_NE(f.s.err.str().find("[?] Pick a warehouse: "), std::string::npos);
  EXPECT_EQ(f.svc.requests("Schema.Get").at(0).params["warehouse_id"], "w1");
}

// Accepts limit bytes, then fails every write.
class FullDisk : public std::streambuf {
 public:
  explicit FullDisk(size_t limit) : limit_(limit) {}
  std::string written;

 protected:
  // Takes as much of the write as the room left allows and returns that short count, which makes
  // the ostream's write fail. With limit 5, 3 written and a 4-byte write, it takes 2 and returns
  // 2. written never grows past limit_, so the subtraction cannot wrap.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(limit_ - written.size()));
    written.append(s, static_cast<size_t>(take));
    return take;
  }
  // A single character past the limit, or an EOF passed in, returns eof, which the stream treats
  // as a failed write.
  int_type overflow(int_type c) override {
    if (written.size() >= limit_ || c == traits_type::eof()) return traits_type::eof();
    written += traits_type::to_char_type(c);
    return c;
  }

 private:
  size_t limit_;
};

TEST(SchemasExport, FailedWritesAndLookupsEndTheExport) {
  std::vector<json> many;
  for (int i = 0; i < 100; ++i)
    many.push_back(schemaJSON("p1", "web", "c" + std::to_string(i), "w1", true, {{"id", true, "int"}}));
  // The export of p1 to a disk that takes room bytes and then fails.
  auto exportToFullDisk = [](const std::vector<json>& schemas, size_t room) {
    SchemaService f(schemas);
    FullDisk disk(room);
    std::ostream out(&disk);
    // The IO swaps standard output for the failing disk and keeps the fixture's error and input
    // streams.
    IO io(out, f.s.err, f.s.in, false);
    // The Runner uses the fixture's dal, so calls still reach the fake service while rows go to
    // the disk.
    cmd::Runner r{f.r.dal, &io};
    return cmd::schemas::Export(r, {.ProjectIDs = {"p1"}});
  };
  {
    auto got = exportToFullDisk(many, 5000);  // more than one buffer, less than the file
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "unable to write CSV output");
  }
  {
    // The whole file fits, but its last piece fails on the final flush.
    auto got = exportToFullDisk(twoSchemas(), kHeader.size() + 10);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "unable to write CSV output");
  }
  // A project that cannot be read ends the export after the rows before it
  // have been written.
  auto schemas = twoSchemas();
  // p9 has a schema but its project lookup fails with "not found", and the export returns that
  // error unwrapped.
  schemas.push_back(schemaJSON("p9", "web", "pages", "w1", true, {}));
  SchemaService f(schemas);
  auto got = f.run({"export", "-p", "p1,p9"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "not found");
  // Rows of p1, which comes before p9, are already written when the export stops.
  EXPECT_NE(f.s.out.str().find("p1,web-app,web,pages,w1,url,"), std::string::npos);
}

// Export of p1 in warehouse w1, used as import input for round trips. The EXPECT fails the calling
// test if the export does.
std::string exported(const std::vector<json>& schemas) {
  SchemaService f(schemas);
  EXPECT_TRUE(f.run({"export", "-p", "p1", "-w", "w1"}));
  return f.s.out.str();
}

// Replaces only the first match, and fails the test when from is absent, so a change in the
// export's format cannot make an edit silently do nothing.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(SchemasImport, UnchangedExportNeedsNoChanges) {
  SchemaService f(twoSchemas(), exported(twoSchemas()));
  ASSERT_TRUE(f.run({"import", "--dry-run=false"}));
  EXPECT_EQ(f.s.out.str(), "no schema changes needed\n");
  EXPECT_EQ(f.changesSent(), 0u);

  // Both empty input and a header with no rows mean no changes, not an error.
  for (const std::string& input : {std::string(), kHeader}) {
    SchemaService empty(std::vector<json>{}, input);
    ASSERT_TRUE(empty.run({"import"}));
    EXPECT_EQ(empty.s.out.str(), "no schema changes needed\n");
  }
}

// "CSV UTF-8" as spreadsheet programs save it starts with a byte-order mark;
// the first column is still project_id.
TEST(SchemasImport, ReadsAFileSavedWithAByteOrderMark) {
  SchemaService f(twoSchemas(), "\xef\xbb\xbf" + exported(twoSchemas()));
  auto got = f.run({"import", "--dry-run=false"});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(f.s.out.str(), "no schema changes needed\n");
}

TEST(SchemasImport, FlippedPropertyAndCollection) {
  std::string csv = exported(twoSchemas());
  // FALSE and 1 are accepted as booleans. The table below shows url disabled and the tracks
  // collection enabled.
  csv = replace(csv, "pages,w1,url,true,", "pages,w1,url,FALSE,");
  csv = replace(csv, "tracks,w1,,false,", "tracks,w1,,1,");
  csv = replace(csv, "pages,w1,id,true,varchar", "pages,w1,id,true,bigint");
  const std::string table =
      "+------------+--------+------------+----------+---------+---------+\n"
      "| PROJECT ID | SOURCE | COLLECTION | PROPERTY | ENABLED |  TYPE   |\n"
      "+------------+--------+------------+----------+---------+---------+\n"
      "| p1         | api    | tracks     |          | true    |         |\n"
      "| p1         | web    | pages      | id       | true    | bigint  |\n"
      "| p1         | web    | pages      | url      | false   | varchar |\n"
      "+------------+--------+------------+----------+---------+---------+\n"
      "\n";
  {
    // Without --dry-run=false the import is a dry run: it prints the table and counts the 3
    // changes but sends nothing.
    SchemaService f(twoSchemas(), csv);
    ASSERT_TRUE(f.run({"import"}));
    EXPECT_EQ(f.s.out.str(), table + "dry run: not importing 3 schema changes\n");
    EXPECT_EQ(f.changesSent(), 0u);
  }
  {
    SchemaService f(twoSchemas(), csv, true);
    ASSERT_TRUE(f.run({"import"}));
    const std::string out = f.s.out.str();
    // Colour marks only the changed cells: green for enabling, red for disabling, and cyan for a
    // new type and for the count.
    EXPECT_NE(out.find("|          | \x1b[32mtrue\x1b[0m    |         |"), std::string::npos) << out;
    EXPECT_NE(out.find("| \x1b[31mfalse\x1b[0m   | varchar |"), std::string::npos) << out;
    EXPECT_NE(out.find("| true    | \x1b[36mbigint\x1b[0m  |"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[33mdry run\x1b[0m: not importing \x1b[36m3\x1b[0m schema changes\n"), std::string::npos);
  }
  SchemaService f(twoSchemas(), csv);
  ASSERT_TRUE(f.run({"import", "--dry-run=false"}));
  // One collection and two properties change, so one toggle batch and two property calls.
  EXPECT_EQ(f.s.out.str(), table + "successfully updated 1 collections\nsuccessfully updated 2 properties\n");
  const auto log = f.svc.requests();
  // These record the log index of the toggle and of the first property call, to check their order.
  size_t toggle = 0, firstProperty = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].method == "Schema.Toggle") toggle = i;
    if (log[i].method == "Schema.Property" && firstProperty == 0) firstProperty = i;
  }
  EXPECT_LT(toggle, firstProperty);  // the collection batch goes first
  EXPECT_EQ(f.svc.requests("Schema.Toggle").at(0).params,
            json::parse(R"({"batch":[{"project_id":"p1","collection":"tracks","property":"","properties":null,)"
                        R"("warehouse_id":"w1","enabled":true}]})"));
  // Property calls carry the whole record. Only enabled and type follow the CSV, so url keeps
  // varchar and turns off while id keeps its flag and takes bigint; source, last_seen_at and
  // value_received keep the service's values.
  for (const auto& req : f.svc.requests("Schema.Property")) {
    const std::string key = req.params["key"];
    EXPECT_EQ(req.params["type"], key == "id" ? "bigint" : "varchar");
    EXPECT_EQ(req.params["enabled"], key == "id");
    EXPECT_EQ(req.params["source"], "web");
    EXPECT_EQ(req.params["last_seen_at"], "2024-05-01T10:00:00.5Z");
    EXPECT_EQ(req.params["value_received"], "v-" + key);
  }

  // A refused collection batch stops the property changes.
  SchemaService refused(twoSchemas(), csv);
  refused.toggleError = "no such collection";
  auto got = refused.run({"import", "--dry-run=false"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "no such collection");
  // A refused batch stops the import before any property call.
  EXPECT_EQ(refused.svc.callCount("Schema.Property"), 0u);
}

TEST(SchemasImport, ColumnsAreFoundByName) {
  // Either line end reads the same.
  for (const std::string eol : {"\n", "\r\n"}) {
    // Columns come in another order, with an extra column that import ignores. Its quoted field
    // holds a bare CR that belongs to the field and is not a line end. The warehouse_id,
    // project_slug and date columns are absent.
    SchemaService f(twoSchemas(),
                    "extra,type,enabled,property,collection,source,project_id" + eol +
                        "\"x\ry\",text,true,title,pages,web,p1" + eol);
    ASSERT_TRUE(f.run({"import", "--dry-run=false"}));
    // Only title is disabled in twoSchemas, so enabling it is the single change.
    ASSERT_EQ(f.svc.callCount("Schema.Property"), 1u);
    // With no warehouse_id column, the property call carries an empty warehouse ID.
    EXPECT_EQ(f.svc.requests("Schema.Property").at(0).params["warehouse_id"], "");
  }
}

TEST(SchemasImport, EachWarehouseIsComparedWithItsOwnState) {
  // The same collection read for two warehouses, title disabled in w1 only:
  // enabling it everywhere changes w1 alone.
  SchemaService f(std::vector<json>{schemaJSON("p1", "web", "pages", "w1", true, {{"title", false, "text"}}),
                   schemaJSON("p1", "web", "pages", "w2", true, {{"title", true, "text"}})},
                  kHeader +
                      "p1,web-app,web,pages,w1,title,true,text,,\n"
                      "p1,web-app,web,pages,w2,title,true,text,,\n");
  ASSERT_TRUE(f.run({"import", "--dry-run=false"}));
  // One lookup per warehouse named in the rows, so w1's state and w2's state are each compared
  // with their own rows.
  EXPECT_EQ(f.svc.callCount("Schema.Get"), 2u);
  ASSERT_EQ(f.svc.callCount("Schema.Property"), 1u);
  // title is already enabled in w2, so only w1 is sent.
  EXPECT_EQ(f.svc.requests("Schema.Property").at(0).params["warehouse_id"], "w1");
}

// The search restarts after each replacement, so a to that contains from is not replaced again and
// the loop ends.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

TEST(SchemasImport, ABadRowSendsNothing) {
  // Good rows holding two changes, then the case's last row.
  const std::string good = kHeader +
                           "p1,web-app,api,tracks,w1,,false,,,\n"
                           "p1,web-app,web,pages,w1,title,true,text,,\n"
                           "p1,,web,pages,w1,,false,,,\n";
  // With CR-only line ends the first CR follows the 100-character header, hence column 101. In the
  // header of commas, the comma at column 16384 would open field 16385, which goes past the limit
  // of 16384 fields.
  struct Case {
    std::string name;
    std::string input;
    std::string want;
  };
  // Columns count from 1. Each data row starts with the 24 characters "p1,web-app,web,pages,w1,",
  // so the property field begins at column 25. The 10 MB field fills columns 25 to 65560 with
  // 65536 bytes, and its next byte, at column 65561, is over the limit. The NUL and the invalid
  // byte follow "u" at 25, so both sit at 26.
  const Case cases[] = {
      // The byte-order mark is skipped: it is part of no column's name.
      {"byte-order mark and a missing column",
       "\xEF\xBB\xBF" "collection,property,enabled,type\npages,id,true,varchar\n",
       "project_id not found in map[collection:pages enabled:true property:id type:varchar]"},
      {"missing column",
       "project_id,collection,property,enabled\np1,pages,id,true\n",
       "type not found in map[collection:pages enabled:true project_id:p1 property:id]"},
      {"bare quote", good + "p1,web-app,web,pages,w1,ur\"l,true,varchar,,\n",
       "failed to read input file: parse error on line 5, column 27: bare \" in non-quoted-field"},
      {"stray after quote", good + "p1,web-app,web,pages,w1,\"url\"s,true,varchar,,\n",
       "failed to read input file: parse error on line 5, column 30: extraneous or missing \" in quoted-field"},
      {"too few fields", good + "p1,web-app,web,pages,w1,url,true,varchar,\n",
       "failed to read input file: record on line 5: wrong number of fields: 9 instead of 10"},
      {"too many fields", good + "p1,web-app,web,pages,w1,url,true,varchar,,,\n",
       "failed to read input file: parse error on line 5, column 43: wrong number of fields: more than 10"},
      // Stopped at the eleventh field, not after building four million.
      {"a row of commas", good + std::string(4 << 20, ',') + "\n",
       "failed to read input file: parse error on line 5, column 10: wrong number of fields: more than 10"},
      {"a header of commas", std::string(1 << 20, ',') + "\n",
       "failed to read input file: parse error on line 1, column 16384: record with more than 16384 fields"},
      // CR-only line ends would make the whole file one header row and no
      // change at all.
      {"CR-only line ends", replaceAll(good, "\n", "\r"),
       "failed to read input file: parse error on line 1, column 101: carriage return not followed by line feed "
       "outside a quoted field"},
      {"NUL byte", good + std::string("p1,web-app,web,pages,w1,u\0rl,true,varchar,,\n", 44),
       "failed to read input file: parse error on line 5, column 26: NUL byte in field"},
      {"invalid UTF-8", good + "p1,web-app,web,pages,w1,u\xC0rl,true,varchar,,\n",
       "failed to read input file: parse error on line 5, column 26: invalid UTF-8 in field"},
      {"10 MB field", good + "p1,web-app,web,pages,w1," + std::string(10 << 20, 'u') + ",true,varchar,,\n",
       "failed to read input file: parse error on line 5, column 65561: field longer than 65536 bytes"},
      {"bad flag", good + "p1,web-app,web,pages,w1,url,yes,varchar,,\n",
       "invalid bool value: yes: strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {"unknown property", good + "p1,web-app,web,pages,w1,nope,true,varchar,,\n",
       "unrecognized property nope on schema p1::web::pages"},
      {"wrong slug", good + "p1,ios,web,pages,w1,url,true,varchar,,\n",
       "project_slug from CSV (ios) does not match slug for project ID p1 (web-app)"},
      {"unknown project", good + "p9,,web,pages,w1,url,true,varchar,,\n", "unable to get project p9: not found"},
      {"unknown schema", good + "p1,,web,nope,w1,url,true,varchar,,\n",
       "failed to get schema for p1::web::nope: not found"},
      {"property twice", good + "p1,web-app,web,pages,w1,title,false,text,,\n",
       "property title of p1::web::pages is named twice, on lines 3 and 5"},
      {"collection twice", good + "p1,web-app,web,pages,w1,,true,,,\n",
       "collection p1::web::pages is named twice, on lines 4 and 5"},
      {"change the service would refuse", good + "p1,web-app,web,pages,w1,url,true,,,\n",
       "line 5: invalid change of property url on schema p1::web::pages: Type: zero value"},
  };
  // Every case fails, sends nothing and prints nothing, so all rows are checked before any change
  // is sent or shown.
  for (const auto& c : cases) {
    // The NUL case keeps its embedded zero byte because that string is built with an explicit
    // length of 44.
    SchemaService f(twoSchemas(), c.input);
    auto got = f.run({"import", "--dry-run=false"});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message, c.want) << c.name;
    EXPECT_EQ(f.changesSent(), 0u) << c.name;
    EXPECT_EQ(f.s.out.str(), "") << c.name;
  }
}

TEST(SchemasImport, ABadRowIsReportedWhileALaterLookupStillHangs) {
  // The lookup of collection "hung" answers only once the test lets it; the
  // lookup of "pages" answers once the hung one has started, so the row
  // before it is still waiting when the hung lookup begins.
  struct Case {
    std::string name;
    std::string rows;
    std::string want;
  };
  const Case cases[] = {
      {"refused lookup",
       "p1,web-app,web,pages,w1,url,true,varchar,,\n"
       "p1,web-app,web,hung,w1,url,true,varchar,,\n",
       "failed to get schema for p1::web::pages: refused"},
      {"bad flag",
       "p1,web-app,web,pages,w1,url,true,varchar,,\n"
       "p1,web-app,web,pages,w1,id,maybe,varchar,,\n"
       "p1,web-app,web,hung,w1,url,true,varchar,,\n",
       "invalid bool value: maybe: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sync state is declared outside the fixture's block, so it outlives the fixture, whose
    // end waits for the abandoned hung lookup.
    std::mutex mu;
    std::condition_variable cv;
    bool hungStarted = false, released = false;
    {
      SchemaService f(twoSchemas(), kHeader + c.rows);
      const bool refuse = c.name == "refused lookup";
      // Every lookup other than "hung" waits until the hung one has started, so the earlier row's
      // lookup is still pending when it begins. The hung one holds until released, then answers
      // with an error that must not be the reported one.
      f.onGet = [&](const fakes::Request& req) -> std::optional<Answer> {
        std::unique_lock lock(mu);
        if (req.params["collection"] == "hung") {
          hungStarted = true;
          cv.notify_all();
          cv.wait(lock, [&] { return released; });
          return Answer::error("too late");
        }
        cv.wait(lock, [&] { return hungStarted; });
        // nullopt lets the fixture answer with twoSchemas' own schema.
        return refuse ? std::optional(Answer::error("refused")) : std::nullopt;
      };
      // The import runs on its own thread, so the test can bound the wait and then release the
      // hung lookup.
      auto run = std::async(std::launch::async, [&] { return f.run({"import", "--dry-run=false"}); });
      // Only a bound against hanging the suite: the answer comes at once.
      const bool answered = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
      {
        std::lock_guard lock(mu);
        EXPECT_TRUE(answered) << "the error waited for the hung lookup";
        // released still being false shows the import returned while the hung lookup was
        // unanswered.
        EXPECT_FALSE(released);
        // Releasing lets the hung call end, so leaving the fixture's block does not block.
        released = true;
        cv.notify_all();
      }
      auto got = run.get();
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.want);
      EXPECT_EQ(f.changesSent(), 0u);
      EXPECT_EQ(f.s.out.str(), "");
    }  // the fixture waits for the abandoned lookup, released above
  }
}

TEST(SchemasImport, LooksSchemasUpAtOnceAndStillReportsTheFirstBadRow) {
  // Twenty collections; every lookup waits until a second one is open (or a
  // while has passed), so lookups made one after another would show.
  std::vector<json> schemas;
  std::string csv = kHeader;
  // Each collection gives two rows, the collection and its id property, both matching the state,
  // so the import finds no changes.
  for (int i = 0; i < 20; ++i) {
    const std::string c = fmt::format("c{:02d}", i);
    schemas.push_back(schemaJSON("p1", "web", c, "w1", true, {{"id", true, "int"}}));
    csv += "p1,web-app,web," + c + ",w1,,true,,,\np1,web-app,web," + c + ",w1,id,true,int,,\n";
  }
  std::mutex mu;
  std::condition_variable cv;
  int open = 0, most = 0;
  // held records the most lookups open at once. Each call waits until another is open or 300 ms
  // pass, so lookups made one after another would leave most at 1 and only add delay.
  auto held = [&] {
    std::unique_lock lock(mu);
    most = std::max(most, ++open);
    cv.notify_all();
    cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return open >= 2; });
    --open;
  };
  {
    SchemaService f(schemas, csv);
    f.onGet = [&](const fakes::Request&) -> std::optional<Answer> {
      held();
      return std::nullopt;  // the fixture's own answer
    };
    // Without --dry-run=false this is a dry run, yet all 20 lookups still happen.
    ASSERT_TRUE(f.run({"import"}));
    EXPECT_EQ(f.s.out.str(), "no schema changes needed\n");
    EXPECT_EQ(f.svc.callCount("Schema.Get"), 20u);
    // At least two lookups were open at once, and never more than eight.
    EXPECT_GT(most, 1);
    EXPECT_LE(most, 8);
  }

  // The lookup of an earlier row fails after a later row's: the earlier row
  // is the one reported, and nothing is sent.
  SchemaService f(twoSchemas(), kHeader +
                                    "p1,web-app,web,pages,w1,url,false,varchar,,\n"
                                    "p1,web-app,web,slow,w1,url,true,varchar,,\n"
                                    "p1,web-app,web,fast,w1,url,true,varchar,,\n");
  // "slow" fails after 200 ms and "fast" fails at once. The pages row is a valid change that must
  // not be sent.
  f.onGet = [&](const fakes::Request& req) -> std::optional<Answer> {
    const std::string c = req.params["collection"];
    if (c == "slow") {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return Answer::error("slow lookup failed");
    }
    if (c == "fast") return Answer::error("fast lookup failed");
    return std::nullopt;
  };
  auto got = f.run({"import", "--dry-run=false"});
  ASSERT_FALSE(got);
  // The earlier row's failure is reported even though the later row's lookup failed first.
  EXPECT_EQ(got.error().message, "failed to get schema for p1::web::slow: slow lookup failed");
  EXPECT_EQ(f.changesSent(), 0u);
}

}  // namespace
}  // namespace qx
