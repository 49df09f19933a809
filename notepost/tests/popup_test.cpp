// The receiver's pop-up on a real pseudo-terminal, the verbs answered by the fake inside the
// child: the message on the alternate screen, other keys ignored, Enter ends it and gives the
// screen back, exit code 0.

#include <gtest/gtest.h>

#include <string>

#include "notepost.h"
#include "pty_session.h"
#include "tavrin/blocks/receive_allocate.h"
#include "tavrin/opcodes.h"
#include "tavrin_fake.h"
#include "test_support.h"

namespace {

namespace op = tavrin::op;
namespace ra = tavrin::receive_allocate;
using notepost_test::bytes;
using notepost_test::kEnterAlternateScreen;
using notepost_test::kLeaveAlternateScreen;

// The receiver in the child, for a partner known here as LU2, with this record.
int receive_from_lu2(const std::string& record) {
  fake::reset();
  fake::script_verb(op::kReceiveAllocate,
                    fake::VerbAnswer()
                        .field(ra::kTpId, bytes("TPID0003"))
                        .field(ra::kPartnerLuAlias, bytes("LU2     ")));
  fake::script_verb(op::kReceiveAndWait,
                    fake::VerbAnswer().data(bytes(record)).what_received(0x0402));
  notepost_test::Argv argv({});
  return notepost::run_notepost(argv.argc(), argv.argv());
}

TEST(PopUp, MessageStaysUpUntilEnter) {
  notepost_test::PtySession session;
  ASSERT_TRUE(session.start(
      [] { return receive_from_lu2(std::string("\x00\x0E" "hello world\x00", 14)); }));
  ASSERT_TRUE(session.wait_for("Press ENTER to continue.")) << session.output();

  const std::string& screen = session.output();
  const std::size_t banner = screen.find("NOTEPOST: Acting as an APPC receiver program.");
  const std::size_t popped = screen.find(kEnterAlternateScreen);
  const std::size_t from = screen.find("Message from: LU2 on ");
  ASSERT_NE(popped, std::string::npos) << screen;
  EXPECT_LT(banner, popped);  // the banner on the normal screen, the message on the pop-up
  EXPECT_GT(from, popped);
  EXPECT_NE(screen.find("hello world", from), std::string::npos) << screen;

  session.type("x");
  session.type("\x1b");
  session.type(" ");
  session.drain(500);
  EXPECT_TRUE(session.still_running());
  EXPECT_EQ(session.output().find(kLeaveAlternateScreen), std::string::npos);

  session.type("\r");
  EXPECT_EQ(session.wait_for_exit(), 0) << session.output();
  EXPECT_NE(session.output().find(kLeaveAlternateScreen, popped), std::string::npos)
      << session.output();
}

}  // namespace
