// SVCPROBE's flow against the scripted fake of the remote query entries: the calls it makes, in
// order and with their arguments, the texts it writes (from the compiled CLI.MSG) and its exit
// value.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_messages.h"
#include "remote_fake.h"
#include "service_list.h"
#include "svcprobe.h"
#include "program_output.h"
#include "tavrin/remote_query.h"
#include "tavrin_fake.h"
#include "zolvane/message_file.h"
#include "zolvane/messages.h"

namespace svcprobe {
namespace {

namespace rq = tavrin::remote_query;
using Services = std::vector<std::pair<std::string, std::uint32_t>>;

// The node's services as the node numbers them, in the order its list gives them.
const Services kNodeServices = {{"APPC", 2},  {"CPIC", 3},   {"ATTACH", 4}, {"LINKS", 5},
                                {"X25", 6},   {"MSGLOG", 7}, {"SIDEINF", 8}};

using Output = tavrin::test::ProgramOutput;  // what the program writes

// A message of the compiled CLI.MSG with its inserts, as SVCPROBE must show it.
std::string cli(std::uint16_t number, std::vector<std::string> inserts = {}) {
  // The table keeps pointers into the strings of `inserts`. They stay valid through the call
  // because `inserts` is taken by value and lives until this function returns.
  std::vector<const char*> table;
  for (const std::string& insert : inserts) table.push_back(insert.c_str());
  std::vector<char> text(kTextBufferSize);
  std::uint16_t length = 0;
  // A number that CLI.MSG cannot give fails here under its own number, so a wrong expected text is
  // not mistaken for a fault of the program's output.
  EXPECT_EQ(DosGetMessage(table.data(), static_cast<std::uint16_t>(table.size()), text.data(),
                          kTextBufferSize, number, SVCPROBE_CLI_MSG, &length),
            0)
      << number;
  // The text is taken by the returned length, not up to a zero byte, so the rest of the buffer
  // never enters the comparison.
  return std::string(text.data(), length);
}

// The list query and the product query go to the same entry, TvkQueryServices, and its scripted
// answers are used up in order. Script the list first and the product second, as the program asks
// for them.
void script_list(const Services& services) {
  fake::script_call("TvkQueryServices",
                    fake::CallAnswer().out("answer", fake::service_list(services)));
}

void script_product(std::string_view name, std::string_view version, std::uint32_t kind) {
  fake::script_call("TvkQueryServices",
                    fake::CallAnswer().out("answer", fake::product_record(name, version, kind)));
}

// Without a state the answer carries just the return code, which is how the failing queries are
// scripted. Call this once for each state query expected, the kernel's first.
void script_state(std::uint32_t code, std::optional<std::uint32_t> state = std::nullopt) {
  fake::CallAnswer answer;
  answer.rc(static_cast<CM_INT32>(code));
  if (state) answer.out("state", static_cast<CM_INT32>(*state));
  fake::script_call("TvkQueryServiceState", answer);
}

// One call as a test expects it: its name and the in parameters that matter.
struct Expected {
  std::string name;
  // Parameters named here are compared and others are ignored. An empty list checks the name
  // alone.
  std::vector<std::pair<std::string, CM_INT32>> ints;
};

void expect_calls(const std::vector<Expected>& expected) {
  const std::vector<fake::Call>& calls = fake::calls();
  // The counts must agree before the loop, because `expected[i]` is read for each recorded call.
  // On a mismatch the names of the calls made are printed.
  ASSERT_EQ(calls.size(), expected.size()) << testing::PrintToString(fake::call_names());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].name, expected[i].name);
    for (const auto& [field, value] : expected[i].ints) {
      // The field is looked for first because `at` throws on a missing key, which would end the
      // test without naming the field.
      ASSERT_EQ(calls[i].ints.count(field), 1u) << field;
      EXPECT_EQ(calls[i].ints.at(field), value) << field;
    }
  }
}

// The first list query has room for seven entries, the number in kNodeServices. A longer list
// therefore takes a second query.
const Expected kListQuery{"TvkQueryServices",
                          {{"query_kind", 1}, {"selector", 99}, {"entry_count", 7}}};
const Expected kProductQuery{"TvkQueryServices",
                             {{"query_kind", 9}, {"selector", 0}, {"entry_count", 1}}};
Expected state_query(CM_INT32 number) { return {"TvkQueryServiceState", {{"service_number", number}}}; }

// A message file of the given messages, written for one test.
class MessageFile {
 public:
  // The process id in the name keeps test processes running side by side apart. Within one process
  // the path is the same each time, so one MessageFile must be gone before the next is made, as
  // the loops here do by scope.
  explicit MessageFile(std::vector<zolvane::Message> messages)
      : path_(testing::TempDir() + "svcprobe-test." + std::to_string(::getpid()) + ".MSG") {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(zolvane::encode_message_file({"CLI", std::move(messages)}, &image, &error)) << error;
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete before the program opens it.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  ~MessageFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Svcprobe : public ::testing::Test {
 protected:
  // The fake is reset before the entries are bound and before a test scripts any answer, so
  // nothing recorded or scripted by an earlier test is left. Both message files point at the
  // compiled CLI.MSG; tests of missing or odd messages replace them afterwards.
  void SetUp() override {
    fake::reset();
    ASSERT_TRUE(bind_remote_entries(&program_.remapi));
    program_.message_file = SVCPROBE_CLI_MSG;
    program_.label_message_file = SVCPROBE_CLI_MSG;
    program_.out = output_.file();
  }
  // This sees the fake as the last reset left it. Tests that reset it for each case can check
  // `problems()` inside their loop as well.
  void TearDown() override { EXPECT_EQ(fake::problems(), ""); }

  // The arguments start with the option, without a program name. The same `program_` serves each
  // run of a test, so a run has to replace what the previous one left in it, such as the service
  // list.
  std::uint32_t run_with(const std::vector<std::string>& arguments) {
    return run(program_, arguments);
  }
  std::string out() const { return output_.text(); }

  // Tests with several cases point `program_.out` at an Output of their own for each case, so that
  // a case's text is compared alone.
  Program program_;
  Output output_;
};

// The list gives 2, 4, 10 and the status asks for 10, 4, 2, after the kernel, which has number 9
// and is not in the list. LNKENLU has no descriptive line of its own and gets the general one with
// its name.
TEST_F(Svcprobe, StatusShowsProductKernelThenServicesFromTheLastToTheFirst) {
  script_list({{"APPC", 2}, {"ATTACH", 4}, {"LNKENLU", 10}});
  script_product("TAVRIN", "1.0", rq::kProductEndNode);
  // These answers must stand in the order of the questions, which is the reverse of the list
  // above. In list order, APPC would be shown as Failed and LNKENLU as Started.
  script_state(0, rq::kStateStarted);   // kernel
  script_state(0, rq::kStateFailed);    // LNKENLU
  script_state(0, rq::kStateStopped);   // ATTACH
  script_state(0, rq::kStateStarted);   // APPC
  EXPECT_EQ(run_with({}), 0u);
  EXPECT_EQ(out(),
            "Tavrin node service: TAVRIN 1.0, End node\r\n"
            "  Kernel (TVKERNEL) ............... Started\r\n"
            "  Service LNKENLU: Failed\r\n"
            "  Attach manager (ATTACH) ......... Stopped\r\n"
            "  Conversation engine (APPC) ...... Started\r\n");
  expect_calls({kListQuery, kProductQuery, state_query(9), state_query(10), state_query(4),
                state_query(2)});
}

// Walking back from service 8, numbers 8 to 4 take messages 169 to 165 and number 2 takes 164.
// Number 3 takes the general message 171, which needs the name as an extra insert. The product
// query is not scripted, so its kind is Unknown and its texts are empty.
TEST_F(Svcprobe, EachServiceNumberHasItsStatusMessage) {
  script_list(kNodeServices);
  const std::string started = "Started";
  script_state(0, rq::kStateStarted);
  for (std::size_t i = 0; i < kNodeServices.size(); ++i) script_state(0, rq::kStateStarted);
  EXPECT_EQ(run_with({}), 0u);
  EXPECT_EQ(out(), cli(159, {"Unknown", "", ""}) + cli(170, {started}) + cli(169, {started}) +
                       cli(168, {started}) + cli(167, {started}) + cli(166, {started}) +
                       cli(165, {started}) + cli(171, {"CPIC", started}) + cli(164, {started}));
}

TEST_F(Svcprobe, LabelsFollowProductKindAndLimitedState) {
  // The labels come from a message, so they must be loaded before `state_label` or `product_label`
  // is asked.
  ASSERT_TRUE(load_state_labels(program_));
  struct Case {
    std::uint32_t state;
    std::string label;
  };
  // States 5 and 10 share one label. 12 is the first value past the known ones, and 0xFFFFFFFF
  // shows that a huge value is also limited and does not index outside the labels.
  const std::vector<Case> states = {
      {0, "Stopped"},  {1, "Starting"}, {2, "Started"},  {3, "Stopping"},
      {4, "Failed"},   {5, "Waiting for another service"},
      {10, "Waiting for another service"},               {11, "Disabled"},
      {12, "Unknown"}, {13, "Unknown"}, {0xFFFFFFFF, "Unknown"},
  };
  for (const Case& c : states) {
    EXPECT_EQ(state_label(program_, limit_state(c.state)), c.label) << c.state;
  }
  // The kind is compared as a whole value, not bit by bit: 96 is 32 + 64 and is still Unknown.
  EXPECT_EQ(product_label(program_, 32), "End node");
  EXPECT_EQ(product_label(program_, 64), "Network node");
  EXPECT_EQ(product_label(program_, 0), "Unknown");
  EXPECT_EQ(product_label(program_, 96), "Unknown");
}

// The first query has room for seven and is answered with kMoreData and the count 9. The second
// must ask with 9, and the name at the very end of the longer list must then be found.
TEST_F(Svcprobe, ServiceListIsAskedAgainWithRoomForTheCountAfterMoreData) {
  Services nine = kNodeServices;
  nine.push_back({"LNKENLU", 10});
  nine.push_back({"LNKNODC", 11});
  fake::script_call("TvkQueryServices", fake::CallAnswer().rc(rq::kMoreData).out("entry_count", 9));
  script_list(nine);
  EXPECT_EQ(run_with({"-a", "lnknodc"}), 0u);
  // The index counts from 0, so 1 is the second call of that name.
  const fake::Call* second = fake::find_call("TvkQueryServices", 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->ints.at("entry_count"), 9);
  const fake::Call* start = fake::find_call("TvkStartService");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->ints.at("service_number"), 11);
  // That makes 14 calls: two lists, one start, one product query, the kernel's state and nine
  // service states.
  EXPECT_EQ(fake::call_names().size(), 2u + 1u + 1u + 1u + 9u);  // lists, start, product, states
}

// The answer claims 4000 entries while the area was made for seven. Trusting the count would read
// far past the end of the area, so the smaller of the two has to win.
TEST_F(Svcprobe, CountBeyondTheAreaReadsOnlyWhatTheAreaHolds) {
  fake::script_call("TvkQueryServices", fake::CallAnswer()
                                            .out("answer", fake::service_list(kNodeServices))
                                            .out("entry_count", 4000));
  EXPECT_EQ(run_with({}), 0u);
  EXPECT_EQ(program_.services.size(), 7u);
}

// A node that is not started or is in transition counts as one with an empty list, and the program
// goes on. Another failure ends the run with its code as the exit value. After kMoreData there is
// one more query and no third: a second kMoreData is a failure.
TEST_F(Svcprobe, ServiceListFailures) {
  struct Case {
    std::vector<std::uint32_t> codes;  // the answers of the list queries
    std::uint32_t exit_value;
    bool status;  // the status follows, with the product and kernel lines only
  };
  const std::vector<Case> cases = {
      {{rq::kNotStarted}, 0, true},
      {{rq::kInTransition}, 0, true},
      {{rq::kBadParameter}, rq::kBadParameter, false},
      {{rq::kMoreData, rq::kMoreData}, rq::kMoreData, false},
      {{rq::kMoreData, rq::kNotStarted}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.codes));
    fake::reset();
    Output output;
    program_.out = output.file();
    // The count 8 is sent along with each code, even the failing ones. The service list must still
    // end up empty.
    for (std::uint32_t code : c.codes) {
      fake::script_call("TvkQueryServices", fake::CallAnswer()
                                                .rc(static_cast<CM_INT32>(code))
                                                .out("entry_count", 8));
    }
    EXPECT_EQ(run_with({"-s", "appc"}), c.exit_value);
    EXPECT_TRUE(program_.services.empty());
    // With an empty list the name APPC is unknown, hence message 163. The state query is not
    // scripted and answers state 0, which shows the kernel as Stopped.
    if (c.status) {
      EXPECT_EQ(output.text(), cli(163, {"APPC"}) + cli(159, {"Unknown", "", ""}) +
                                   cli(170, {"Stopped"}));
    } else {
      EXPECT_EQ(output.text(),
                cli(161, {"TvkQueryServices", std::to_string(c.exit_value)}));
      // The list queries are the whole traffic: neither the stop nor the status was tried.
      EXPECT_EQ(fake::calls().size(), c.codes.size());
    }
    EXPECT_EQ(fake::problems(), "");
  }
}

// Leading dashes and slashes are skipped in any number and mixture, including none. The next
// character decides in either case, and what follows is ignored, so "--Stop" is read as "s". In
// "x-a" the deciding character is the x, and "--" leaves nothing to decide.
TEST_F(Svcprobe, OptionIsTheCharacterAfterLeadingDashesAndSlashes) {
  const std::vector<std::pair<std::string, Option>> cases = {
      {"-A", Option::kStart},         {"-Axyz", Option::kStart},      {"//a", Option::kStart},
      {"a", Option::kStart},          {"-/-h", Option::kStopImmediate}, {"H", Option::kStopImmediate},
      {"/s", Option::kStopNormal},    {"--Stop", Option::kStopNormal}, {"?", Option::kUsage},
      {"--/?", Option::kUsage},       {"-?x", Option::kUsage},        {"--", Option::kNotAnOption},
      {"-/", Option::kNotAnOption},   {"", Option::kNotAnOption},     {"--x", Option::kNotAnOption},
      {"-b", Option::kNotAnOption},   {"x-a", Option::kNotAnOption},
  };
  for (const auto& [argument, option] : cases) {
    EXPECT_EQ(read_option(argument), option) << argument;
  }
}

// The service list is read before the option is looked at, so one query is made even here. The
// name after the option is ignored.
TEST_F(Svcprobe, UsageShowsMessage162AndNothingElse) {
  for (const std::string argument : {"?", "-?", "//--?"}) {
    SCOPED_TRACE(argument);
    fake::reset();
    Output output;
    program_.out = output.file();
    EXPECT_EQ(run_with({argument, "APPC"}), 0u);
    EXPECT_EQ(output.text(), cli(162));
    EXPECT_EQ(fake::call_names(), std::vector<std::string>{"TvkQueryServices"});
  }
}

// The message shows the argument as typed, with its leading characters, and an empty argument is
// reported too. APPC is then not acted on, but the status is still shown and the exit value stays
// 0.
TEST_F(Svcprobe, AnythingElseShowsMessage29WithTheWholeArgumentThenTheStatus) {
  for (const std::string argument : {"--x", "-/", "", "/bogus"}) {
    SCOPED_TRACE(argument);
    fake::reset();
    Output output;
    program_.out = output.file();
    EXPECT_EQ(run_with({argument, "APPC"}), 0u);
    EXPECT_EQ(output.text(),
              cli(29, {argument}) + cli(159, {"Unknown", "", ""}) + cli(170, {"Stopped"}));
    EXPECT_EQ(fake::find_call("TvkStartService"), nullptr);
    EXPECT_EQ(fake::find_call("TvkStopService"), nullptr);
  }
}

// A stop of "*" goes to the kernel, service 9, while a start of "*" starts the kernel and then
// service 1, even when the kernel's start fails. Names are handled in the order given.
TEST_F(Svcprobe, StartsAndStopsByName) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::uint32_t>> answers;  // scripted, in order
    std::vector<Expected> actions;                               // the start and stop calls
    // The codes of the actions are combined with OR: 1 and 2 give 3, 37 and 2 give 39, 22 and 55
    // give 55. Code 40 from TvkStartKernel leaves the value at 0, but 40 from TvkStopService is
    // kept.
    std::uint32_t exit_value;
  };
  const std::vector<Case> cases = {
      {{"-s", "*"}, {}, {{"TvkStopService", {{"stop_mode", 0}, {"service_number", 9}}}}, 0},
      {{"-s", "TVKERNEL"}, {}, {{"TvkStopService", {{"stop_mode", 0}, {"service_number", 9}}}}, 0},
      {{"/H", "tvkernel"}, {}, {{"TvkStopService", {{"stop_mode", 1}, {"service_number", 9}}}}, 0},
      {{"-h", "attach"},
       {{"TvkStopService", 40}},
       {{"TvkStopService", {{"stop_mode", 1}, {"service_number", 4}}}},
       40},
      {{"-a", "*"},
       {},
       {{"TvkStartKernel", {{"reserved1", 0}, {"reserved2", 0}}},
        {"TvkStartService", {{"service_number", 1}}}},
       0},
      {{"-a", "*"},
       {{"TvkStartKernel", 37}, {"TvkStartService", 2}},
       {{"TvkStartKernel", {}}, {"TvkStartService", {{"service_number", 1}}}},
       37 | 2},
      {{"-a", "TVKERNEL"},
       {{"TvkStartKernel", 40}},
       {{"TvkStartKernel", {{"reserved1", 0}, {"reserved2", 0}}}},
       0},
      {{"-a", "APPC", "ATTACH"},
       {{"TvkStartService", 1}, {"TvkStartService", 2}},
       {{"TvkStartService", {{"service_number", 2}}}, {"TvkStartService", {{"service_number", 4}}}},
       3},
      {{"-s", "x25", "*", "msglog"},
       {{"TvkStopService", 22}, {"TvkStopService", 0}, {"TvkStopService", 55}},
       {{"TvkStopService", {{"service_number", 6}}},
        {"TvkStopService", {{"service_number", 9}}},
        {"TvkStopService", {{"service_number", 7}}}},
       22 | 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    fake::reset();
    script_list(kNodeServices);
    for (const auto& [name, code] : c.answers) {
      fake::script_call(name, fake::CallAnswer().rc(static_cast<CM_INT32>(code)));
    }
    EXPECT_EQ(run_with(c.arguments), c.exit_value);
    std::vector<fake::Call> actions;
    for (const fake::Call& call : fake::calls()) {
      // The list and status queries are dropped so that starts and stops can be compared by
      // position.
      if (call.name != "TvkQueryServices" && call.name != "TvkQueryServiceState") {
        actions.push_back(call);
      }
    }
    // Equal sizes are needed for the indexing below. They also fix the place of the product query
    // in the full record: index 0 is the list, the actions follow, and the status starts right
    // after them.
    ASSERT_EQ(actions.size(), c.actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(actions[i].name, c.actions[i].name);
      for (const auto& [field, value] : c.actions[i].ints) EXPECT_EQ(actions[i].ints.at(field), value);
    }
    // The actions come before the status.
    EXPECT_EQ(fake::calls()[1 + actions.size()].ints.at("query_kind"), 9);
    EXPECT_EQ(fake::problems(), "");
  }
}

// The comparison covers the shorter of the two names and the first match in list order wins. "L"
// thus finds LINKS before LNKENLU, "ATTACHMGR" finds ATTACH, and an empty name matches the first
// entry. TVKERNEL and "*" must match in full.
TEST_F(Svcprobe, NamesMatchOverTheShorterLength) {
  script_list({{"LINKS", 5}, {"LNKENLU", 10}, {"ATTACH", 4}});
  struct Case {
    std::string name;
    std::optional<std::uint32_t> number;
  };
  // `look_up_name` searches the list stored in the program, so the list has to be fetched first.
  ASSERT_EQ(get_service_list(program_), 0u);
  const std::vector<Case> cases = {
      {"ATTACH", 4},     {"att", 4},        {"ATTACHMGR", 4}, {"L", 5},
      {"LNK", 10},       {"lnkenlu", 10},   {"", 5},          {"TVKERNEL", 9},
      {"tvkernel", 9},   {"TVKERNELX", std::nullopt},          {"*", 1},
      {"**", std::nullopt}, {"X25", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(look_up_name(program_, c.name), c.number) << c.name;
}

// An unknown name does not change the exit value and does not stop the names after it. The output
// is compared by its beginning because the status follows.
TEST_F(Svcprobe, UnknownNameShowsMessage163InUpperCaseAndGoesOn) {
  script_list(kNodeServices);
  EXPECT_EQ(run_with({"-a", "nosuch", "appc"}), 0u);
  EXPECT_EQ(out().substr(0, cli(163, {"NOSUCH"}).size()), cli(163, {"NOSUCH"}));
  const fake::Call* start = fake::find_call("TvkStartService");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->ints.at("service_number"), 2);
}

// With entries in the list an empty name would match the first one; here there is none to match,
// so it is reported as unknown.
TEST_F(Svcprobe, EmptyListLeavesOnlyTheSpecialNames) {
  fake::script_call("TvkQueryServices", fake::CallAnswer().rc(rq::kNotStarted));
  EXPECT_EQ(run_with({"-a", "", "TVKERNEL"}), 0u);
  EXPECT_EQ(out().substr(0, cli(163, {""}).size()), cli(163, {""}));
  EXPECT_NE(fake::find_call("TvkStartKernel"), nullptr);
}

// Code 22 skips a line, 40 shows the line with the state that came with it, and 37 or another code
// ends the list. The kernel's own query never ends it: after a failure the kernel is shown as
// Stopped and the services are still asked.
TEST_F(Svcprobe, StateQueryAnswersDecideEachLine) {
  const Services three = {{"APPC", 2}, {"ATTACH", 4}, {"LINKS", 5}};
  struct Case {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>> states;  // kernel, LINKS, ...
    std::string lines;  // after the product line
  };
  const std::vector<Case> cases = {
      {"unknown number: no line, the others still shown",
       {{0, 2}, {0, 2}, {22, std::nullopt}, {0, 3}},
       cli(170, {"Started"}) + cli(166, {"Started"}) + cli(164, {"Stopping"})},
      {"in transition: the line with its state",
       {{40, 1}, {40, 5}, {40, 11}, {40, 12}},
       cli(170, {"Starting"}) + cli(166, {"Waiting for another service"}) +
           cli(165, {"Disabled"}) + cli(164, {"Unknown"})},
      {"not started in the list: message 160 ends the list",
       {{0, 2}, {0, 2}, {37, std::nullopt}},
       cli(170, {"Started"}) + cli(166, {"Started"}) + cli(160)},
      {"another code: message 161 without inserts ends the list",
       {{0, 2}, {87, std::nullopt}},
       cli(170, {"Started"}) + cli(161)},
      {"kernel not started: message 160, the kernel stopped, then the list",
       {{37, std::nullopt}, {37, std::nullopt}},
       cli(160) + cli(170, {"Stopped"}) + cli(160)},
      {"kernel query failing otherwise: the kernel line only",
       {{87, std::nullopt}},
       cli(170, {"Stopped"}) + cli(166, {"Stopped"}) + cli(165, {"Stopped"}) +
           cli(164, {"Stopped"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Output output;
    program_.out = output.file();
    script_list(three);
    script_product("TAVRIN", "1.0", rq::kProductNetworkNode);
    // A case may script fewer answers than there are queries. The remaining ones succeed with
    // state 0, which is why the last case shows three services as Stopped.
    for (const auto& [code, state] : c.states) script_state(code, state);
    EXPECT_EQ(run_with({}), 0u);
    EXPECT_EQ(output.text(), cli(159, {"Network node", "TAVRIN", "1.0"}) + c.lines);
    EXPECT_EQ(fake::problems(), "");
  }
}

// The nine characters of the name lose their last one, while a version of exactly eight is shown
// whole.
TEST_F(Svcprobe, ProductTextsAreAtMostEightCharacters) {
  script_list({});
  script_product("TAVRINXYZ", "12345678", rq::kProductEndNode);
  EXPECT_EQ(run_with({}), 0u);
  EXPECT_EQ(out(), cli(159, {"End node", "TAVRINXY", "12345678"}) + cli(170, {"Stopped"}));
}

// The same code 37 is silent for the list, where it means an empty one, but is reported for the
// product. The Unknown label then fills all three inserts, unlike a successful query with empty
// texts.
TEST_F(Svcprobe, FailedProductQueryShowsMessage161AndTheUnknownLabelThrice) {
  fake::script_call("TvkQueryServices", fake::CallAnswer().rc(rq::kNotStarted));  // the list
  fake::script_call("TvkQueryServices", fake::CallAnswer().rc(rq::kNotStarted));  // the product
  script_state(rq::kNotStarted);
  EXPECT_EQ(run_with({}), 0u);
  EXPECT_EQ(out(), cli(161, {"TvkQueryServices", "37"}) +
                       cli(159, {"Unknown", "Unknown", "Unknown"}) + cli(160) +
                       cli(170, {"Stopped"}));
}

// The text cannot come from a message file here, so it is the program's own and ends with a bare
// line feed. It names the file without its folder.
TEST_F(Svcprobe, MissingMessageFileEndsWithMinusOneBeforeAnyQuery) {
  program_.message_file = program_.label_message_file =
      testing::TempDir() + "no-such-folder/CLI.MSG";
  EXPECT_EQ(run_with({}), 0xFFFFFFFFu);
  EXPECT_EQ(out(), "Could not find file CLI.MSG\n");
  EXPECT_TRUE(fake::calls().empty());
}

// Message 172 must hold ten labels that each end with carriage return and line feed. A tenth label
// without its line end, or line feeds alone, ends the run with -1 and no text. In each case this
// happens before the node is asked anything.
TEST_F(Svcprobe, LabelMessageProblemsEndWithMinusOne) {
  struct Case {
    std::string name;
    std::vector<zolvane::Message> messages;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"no message 172", {{159, 'I', "x"}}, "Could not retrieve message number 172.\n"},
      {"nine line ends", {{172, 'I', "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10"}}, ""},
      {"bare line feeds", {{172, 'I', "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    Output output;
    program_.out = output.file();
    const MessageFile file(c.messages);
    program_.message_file = program_.label_message_file = file.path();
    EXPECT_EQ(run_with({}), 0xFFFFFFFFu);
    EXPECT_EQ(output.text(), c.out);
    EXPECT_TRUE(fake::calls().empty());
  }
}

// APPX differs from APPC in the fourth character, so message 163 is wanted and missing. Each
// missing message costs one line of output and nothing more. The kernel's state 0 shows as L4, so
// Stopped is the fourth label of message 172.
TEST_F(Svcprobe, MissingMessageOtherThan172IsReportedAndTheProgramGoesOn) {
  const MessageFile file({{172, 'I', "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7\r\nL8\r\nL9\r\nL10\r\n"},
                          {170, 'I', "kernel %1|"}});
  program_.message_file = program_.label_message_file = file.path();
  script_list({{"APPC", 2}});
  EXPECT_EQ(run_with({"-a", "APPX"}), 0u);
  EXPECT_EQ(out(),
            "Could not retrieve message number 163.\n"
            "Could not retrieve message number 159.\n"
            "kernel L4|"
            "Could not retrieve message number 164.\n");
}

// Blanks inside a label and an empty label are kept, since dropping one would shift the labels
// after it. Text after the tenth line end is ignored.
TEST_F(Svcprobe, LabelsKeepTheirTextsAndAnythingAfterTheTenth) {
  const MessageFile file({{172, 'I', "a b\r\n\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nten\r\nmore"}});
  program_.label_message_file = file.path();
  ASSERT_TRUE(load_state_labels(program_));
  EXPECT_EQ(program_.labels, (std::vector<std::string>{"a b", "", "3", "4", "5", "6", "7", "8",
                                                        "9", "ten"}));
}

// A process can hand back eight bits, so 0x100 would look like success. A nonzero value whose low
// byte is 0 becomes 255, while 0x101 simply becomes 1.
TEST(ExitStatus, IsTheLowEightBitsAndNeverZeroForAFailure) {
  const std::vector<std::pair<std::uint32_t, int>> cases = {
      {0, 0},      {3, 3},        {37, 37},   {255, 255}, {0xFFFFFFFF, 255},
      {0x100, 255}, {0x10000, 255}, {0x101, 1}, {0x1FF, 255},
  };
  for (const auto& [value, status] : cases) EXPECT_EQ(exit_status(value), status) << value;
}

}  // namespace
}  // namespace svcprobe
