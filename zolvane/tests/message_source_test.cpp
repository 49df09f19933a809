// The message source format and mkmsgf: parsing, errors with line numbers, and round trips
// through the binary format, by the library and by the mkmsgf program itself.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "zolvane/message_file.h"
#include "zolvane/message_source.h"
#include "zolvane/messages.h"
#include "zolvane/return_codes.h"

namespace zolvane {
namespace {

using testing::EnvTest;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Takes one sample source through each form a catalogue can have: text, parsed messages, binary
// image and back. Parsing is checked first, then errors by line number, then the library's encoder
// and decoder, and last the mkmsgf program run through the shell. The round trips compare number,
// type and text, so a loss at any stage shows. parse_ok and parse_error turn the parser's yes or
// no into a test expectation and hand back the catalogue or the error.
MessageCatalogue parse_ok(const std::string& source) {
  MessageCatalogue catalogue;
  SourceError error;
  EXPECT_TRUE(parse_message_source(source, &catalogue, &error))
      << "line " << error.line << ": " << error.what;
  return catalogue;
}

// Fails the test if the source parses; the error then holds only its defaults.
SourceError parse_error(const std::string& source) {
  MessageCatalogue catalogue;
  SourceError error;
  EXPECT_FALSE(parse_message_source(source, &catalogue, &error));
  return error;
}

// The texts of the APX catalogue that exercise the format, as a source would hold them.
const char kSource[] =
    "; A comment line\n"
    "APX   ; the component\n"
    "\n"
    "1 I: APPC Sample Server Program.\\r\\n\n"
    "4 E: Zolvane return code logged by APPC Sample Server = %1.\n"
    "6 I: \"\\r\\n\"\n"
    "10 I: \"  Primary Return Code = \"\n"
    "  18 I: \"          Verb Opcode = \"   ; indented, with a comment\n"
    "15 1: CPI-C ERROR. Return Code =\\x20\n"
    "20 I: \"Line one\n"
    "Line two\n"
    "\"\n"
    "21 I: \"Line one\r\n"
    "Line two\"\n"
    "172 I: \"Active\\r\\n\"\n"
    "       \"Inactive\\r\\n\" \"Pending\"\n"
    "30 I:\n"
    "31 :: \"colon type\"\n"
    "32 I: \"joined \\\n"
    "here\"\n"
    "33 I: \\x81\\x5C \\101\\0end\n";

TEST(MessageSource, ParsesEveryForm) {
  const MessageCatalogue catalogue = parse_ok(kSource);
  EXPECT_EQ(catalogue.component, "APX");
  std::map<int, Message> by_number;
  // Keyed by number because the sample is out of order, with 18 ahead of 15 and 172 ahead of 30.
  // Looking up a number the parser lost gives a default message, which then fails the comparison.
  for (const Message& message : catalogue.messages) by_number[message.number] = message;
  EXPECT_EQ(by_number[1].text, "APPC Sample Server Program.\r\n");
  EXPECT_EQ(by_number[1].type, 'I');
  EXPECT_EQ(by_number[4].text, "Zolvane return code logged by APPC Sample Server = %1.");
  EXPECT_EQ(by_number[4].type, 'E');
  EXPECT_EQ(by_number[6].text, "\r\n");
  EXPECT_EQ(by_number[10].text, "  Primary Return Code = ");
  EXPECT_EQ(by_number[18].text, "          Verb Opcode = ");
  // The source writes the last blank as \x20, so it does not depend on how trailing spaces are
  // treated.
  EXPECT_EQ(by_number[15].text, "CPI-C ERROR. Return Code = ");
  EXPECT_EQ(by_number[15].type, '1');
  // A bare line feed inside quotes becomes CR LF, while the CR LF already in message 21 is not
  // doubled.
  EXPECT_EQ(by_number[20].text, "Line one\r\nLine two\r\n");  // closing CR LF as written
  EXPECT_EQ(by_number[21].text, "Line one\r\nLine two");      // CR LF source, none at the end
  // Quoted pieces that follow each other are joined, on one line or across lines, with nothing put
  // between them.
  EXPECT_EQ(by_number[172].text, "Active\r\nInactive\r\nPending");
  EXPECT_EQ(by_number[30].text, "");
  // The first colon is the type and the second is the separator.
  EXPECT_EQ(by_number[31].type, ':');
  EXPECT_EQ(by_number[31].text, "colon type");
  // A backslash at the end of the line swallows the line break.
  EXPECT_EQ(by_number[32].text, "joined here");
  // The length 8 is given because the text holds a zero byte, which would end a plain C string
  // after four bytes. Octal 101 is 65, the letter A.
  EXPECT_EQ(by_number[33].text, std::string("\x81\x5C A\0end", 8));
}

TEST(MessageSource, ErrorsNameTheLine) {
  EXPECT_EQ(parse_error("").what, "no component id");
  EXPECT_EQ(parse_error("APXX\n1 I: a\n").line, 1u);
  EXPECT_EQ(parse_error("APX\n1 I: a\n1 I: b\n").line, 3u);
  EXPECT_EQ(parse_error("APX\n1 I: a\nx I: b\n").line, 3u);
  // 70000 is above 65535, the largest 16-bit number.
  EXPECT_EQ(parse_error("APX\n70000 I: a\n").line, 2u);
  EXPECT_EQ(parse_error("APX\n1 IE: a\n").line, 2u);
  EXPECT_EQ(parse_error("APX\n1 I: bad \\q escape\n").line, 2u);
  EXPECT_EQ(parse_error("APX\n1 I: \\x4\n").line, 2u);
  EXPECT_EQ(parse_error("APX\n1 I: \"never closed\n2 I: x\n").line, 2u);
  EXPECT_EQ(parse_error("APX\n1 I: \"a\" junk\n").line, 2u);
  // A quoted piece can only continue a message, and here none has begun.
  EXPECT_EQ(parse_error("APX\n\"stray piece\"\n").line, 2u);
}

TEST(MessageSource, RoundTripsThroughTheBinaryFormat) {
  const MessageCatalogue parsed = parse_ok(kSource);
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(encode_message_file(parsed, &image, &error)) << error;
  ASSERT_EQ(check_message_file(image.data(), image.size()), kNoError);
  MessageCatalogue decoded;
  ASSERT_EQ(decode_message_file(image.data(), image.size(), &decoded), kNoError);
  EXPECT_EQ(decoded.component, "APX");
  ASSERT_EQ(decoded.messages.size(), parsed.messages.size());
  // The sample is unsorted, so strictly rising numbers show that ordering happens on the way
  // through the image and that no number is repeated.
  for (std::size_t i = 1; i < decoded.messages.size(); ++i)
    EXPECT_LT(decoded.messages[i - 1].number, decoded.messages[i].number);
  for (const Message& original : parsed.messages) {
    MessageView view;
    // Looks up each message in the raw image, apart from the decoder, so the two readers are
    // checked independently.
    ASSERT_EQ(find_message(image.data(), image.size(), original.number, &view), kNoError);
    EXPECT_EQ(view.type, original.type);
    // Built from pointer and length, so the zero byte in message 33 survives the comparison.
    EXPECT_EQ(std::string(view.text, view.length), original.text);
  }
  // And back to source: the same catalogue again.
  std::string source;
  ASSERT_TRUE(format_message_source(decoded, &source, &error)) << error;
  const MessageCatalogue again = parse_ok(source);
  ASSERT_EQ(again.messages.size(), decoded.messages.size());
  // Comparing by position works because both catalogues are in number order.
  for (std::size_t i = 0; i < again.messages.size(); ++i) {
    EXPECT_EQ(again.messages[i].number, decoded.messages[i].number);
    EXPECT_EQ(again.messages[i].type, decoded.messages[i].type);
    EXPECT_EQ(again.messages[i].text, decoded.messages[i].text);
  }
}

TEST(MessageSource, EncoderRefusesWhatTheFormatCannotHold) {
  std::vector<std::uint8_t> image;
  std::string error;
  // The refusals cover a component id of two letters, a repeated number and a text of 65536 bytes.
  // The last call shows that 65535 bytes still fit, so the limit is exact.
  EXPECT_FALSE(encode_message_file(MessageCatalogue{"AP", {}}, &image, &error));
  EXPECT_FALSE(encode_message_file(MessageCatalogue{"APX", {{1, 'I', "a"}, {1, 'I', "b"}}},
                                   &image, &error));
  EXPECT_FALSE(encode_message_file(
      MessageCatalogue{"APX", {{1, 'I', std::string(65536, 'x')}}}, &image, &error));
  EXPECT_TRUE(encode_message_file(
      MessageCatalogue{"APX", {{1, 'I', std::string(65535, 'x')}}}, &image, &error));
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal gives -1, which no test expects, so it is not taken for an exit
  // code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Mkmsgf : public EnvTest {};

TEST_F(Mkmsgf, CompilesASourceThatDosGetMessageReads) {
  TempDir dir;
  write_bytes(dir / "apx.txt", kSource);
  ASSERT_EQ(run(std::string(ZOLVANE_MKMSGF) + " " + (dir / "apx.txt") + " " + (dir / "APX.MSG")),
            0);
  // The calls below name the file without a directory, so it has to be found through DPATH.
  env_.set("DPATH", dir.path());
  char buffer[100];
  std::uint16_t length = 0;
  ASSERT_EQ(DosGetMessage(nullptr, 0, buffer, sizeof buffer, 20, "APX.MSG", &length), kNoError);
  EXPECT_EQ(std::string(buffer, length), "Line one\r\nLine two\r\n");
  ASSERT_EQ(DosGetMessage(nullptr, 0, buffer, sizeof buffer, 21, "APX.MSG", &length), kNoError);
  EXPECT_EQ(std::string(buffer, length), "Line one\r\nLine two");
  // The insert keeps its leading blanks: the one after the equals sign and the two in the insert
  // make three before the 2.
  const char* inserts[] = {"  2"};
  ASSERT_EQ(DosGetMessage(inserts, 1, buffer, sizeof buffer, 4, "APX.MSG", &length), kNoError);
  EXPECT_EQ(std::string(buffer, length), "Zolvane return code logged by APPC Sample Server =   2.");
  char type = 0;
  ASSERT_EQ(message_type("APX.MSG", 15, &type), kNoError);
  EXPECT_EQ(type, '1');

  // --dump gives a source that compiles to the same bytes.
  ASSERT_EQ(run(std::string(ZOLVANE_MKMSGF) + " --dump " + (dir / "APX.MSG") + " > " +
                (dir / "dumped.txt")), 0);
  ASSERT_EQ(run(std::string(ZOLVANE_MKMSGF) + " " + (dir / "dumped.txt") + " " +
                (dir / "AGAIN.MSG")), 0);
  // Comparing whole files also covers the layout of the image, which comparing messages would
  // miss.
  EXPECT_EQ(read_bytes(dir / "AGAIN.MSG"), read_bytes(dir / "APX.MSG"));
}

TEST_F(Mkmsgf, ReportsSourceErrorsAndWritesNothing) {
  TempDir dir;
  write_bytes(dir / "bad.txt", "APX\n1 I: fine\n2 I: \\q\n");
  // Exit code 1 means bad input, in a source or in an image to dump; 2 means bad usage, such as no
  // arguments.
  EXPECT_EQ(run(std::string(ZOLVANE_MKMSGF) + " " + (dir / "bad.txt") + " " + (dir / "BAD.MSG") +
                " 2> " + (dir / "err.txt")), 1);
  EXPECT_NE(read_bytes(dir / "err.txt").find("bad.txt:3: unknown escape \\q"), std::string::npos)
      << read_bytes(dir / "err.txt");
  // The output must not exist at all, although message 1 was good.
  EXPECT_EQ(access((dir / "BAD.MSG").c_str(), F_OK), -1);
  EXPECT_EQ(run(std::string(ZOLVANE_MKMSGF) + " 2>/dev/null"), 2);
  write_bytes(dir / "junk.MSG", "junk");
  EXPECT_EQ(run(std::string(ZOLVANE_MKMSGF) + " --dump " + (dir / "junk.MSG") + " 2>/dev/null"),
            1);
}

// Looks only for the registering call and the unnamed namespace in the generated text; the result
// is not compiled here.
TEST_F(Mkmsgf, BindGeneratesARegisteringSource) {
  TempDir dir;
  write_bytes(dir / "apx.txt", kSource);
  ASSERT_EQ(run(std::string(ZOLVANE_MKMSGF) + " --bind APX.MSG " + (dir / "apx.txt") + " " +
                (dir / "bound.cpp")), 0);
  const std::string generated = read_bytes(dir / "bound.cpp");
  EXPECT_NE(generated.find("zolvane::register_bound_messages(\"APX.MSG\", kImage"),
            std::string::npos);
  EXPECT_NE(generated.find("namespace {"), std::string::npos);
}

}  // namespace
}  // namespace zolvane
