// LINKCTRL's DISPLAY against the fake: the block it passes, which answers give a section, and
// the bounds-checked reading of what the node placed in the buffer.

#include <gtest/gtest.h>

#include "display_data.h"
#include "display_images.h"
#include "linkctrl.h"
#include "program_output.h"
#include "tavrin/opcodes.h"
#include "tavrin/return_codes.h"
#include "tavrin_fake.h"
#include "zolvane/far_ptr.h"
#include "zolvane/segments.h"

namespace linkctrl {
namespace {

namespace op = tavrin::op;
namespace rc = tavrin::rc;
namespace block = tavrin::display;

// Section pointers are 4 bytes each, counted from section 0 right after the 44-byte initial part,
// so section 1's lies at 48.
constexpr std::size_t kPointerOf1 = 44 + 4 * 1;

// Spelled out here and not taken from the outcome table, so a change to the wording or its line
// breaks makes the test fail.
const std::string kExceeds =
    "  The results of the DISPLAY request exceed the available storage.  This\n"
    "program will process the returned data.  No attempt is made to handle\n"
    "the information that was unable to be returned.\n\n";

// Gives each test a reset fake, a DISPLAY buffer obtained the way the program obtains it, and a
// captured output. TearDown frees the segment, so a test must leave the selector in program_ as it
// is.
class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    program_.out = output_.file();
    // The call returns a value only on failure, hence ASSERT_FALSE for success.
    ASSERT_FALSE(common::allocate_shared_buffer(kDisplayBufferSize, program_.display_buffer));
  }
  void TearDown() override { DosFreeSeg(program_.display_buffer.pointer.selector); }

  std::string out() const { return output_.text(); }

  tavrin::test::ProgramOutput output_;
  Linkctrl program_;
};

// Compares the whole block, so it also proves that every byte not set below is zero and that just
// one section is asked for. The lengths and the section count are written as numbers, so a changed
// constant in the program shows up.
TEST_F(DisplayTest, BlockAsksOneSectionInTheNineSectionLayout) {
  // These are the two sections the walks ask for.
  for (unsigned section : {1u, 5u}) {
    // Without the reset, the second pass would find the first section's call still recorded and
    // the count of one would fail.
    fake::reset();
    display(program_, section);
    ASSERT_EQ(fake::calls().size(), 1u);
    const fake::Call& call = fake::calls()[0];
    EXPECT_EQ(call.entry, fake::Entry::kAppc);
    fake::Bytes expected(block::kOldSize, 0);
    tavrin::put_be16(expected.data(), op::kDisplay);
    test::put32(expected, block::kInitialSectionLength, 44);
    test::put32(expected, block::kBufferLength, 65530);
    zolvane::put_far_ptr(expected.data() + block::kBufferPointer, program_.display_buffer.pointer);
    test::put32(expected, block::kSectionCount, 9);
    // One request byte per section starts at 34: section 1 sets byte 35, section 5 byte 39.
    expected[34 + section] = 1;
    EXPECT_EQ(call.block, expected);
  }
  EXPECT_EQ(fake::problems(), "");
}

// Pairs scripted answers with the printed text and the returned offset. A rejected pointer prints
// the same line as a success, so the offset alone tells those cases apart.
TEST_F(DisplayTest, AnswersGiveTheSectionOrNone) {
  const fake::Bytes section = test::lu_section({});
  zolvane::FarPtr elsewhere = program_.display_buffer.pointer;
  // Only the selector differs, by one; the offset stays valid, so nothing but a check of the
  // segment can turn this pointer down.
  elsewhere.selector = static_cast<std::uint16_t>(elsewhere.selector + 1);
  fake::Bytes elsewhere_field(4);
  zolvane::put_far_ptr(elsewhere_field.data(), elsewhere);
  const std::string unexpected = "The preceding return code was unexpected.\n";
  struct Case {
    const char* name;
    fake::VerbAnswer answer;
    std::string out;
    std::optional<std::size_t> section;
  };
  // The last two cases sit on either side of the limit. A header takes 6 bytes: at 65524 it ends
  // exactly with the 65530-byte buffer, at 65525 it would need one byte more.
  const std::vector<Case> cases = {
      {"success", test::display_answer(1, section), "DISPLAY: 0000, 00000000\n",
       test::kSectionAt},
      {"success with any secondary_rc", test::display_answer(1, section).codes(0, 7),
       "DISPLAY: 0000, 00000007\n", test::kSectionAt},
      {"results exceed the buffer: what came is used",
       test::display_answer(1, section).codes(rc::kStateCheck, rc::kDisplayBufferFull),
       "DISPLAY: 0002, 000001B4\n" + kExceeds, test::kSectionAt},
      {"success without a pointer", fake::VerbAnswer(), "DISPLAY: 0000, 00000000\n",
       std::nullopt},
      {"state check of another kind",
       test::display_answer(1, section).codes(rc::kStateCheck, 0x20),
       "DISPLAY: 0002, 00000020\n" + unexpected, std::nullopt},
      {"too many sections", fake::VerbAnswer().codes(rc::kParameterCheck, rc::kTooManySections),
       "DISPLAY: 0001, 000001B5\n" + unexpected, std::nullopt},
      {"service not started", fake::VerbAnswer().codes(rc::kNotLoaded),
       "DISPLAY: F004, 00000000\n" + unexpected, std::nullopt},
      {"a pointer outside the buffer's segment",
       fake::VerbAnswer().field(kPointerOf1, elsewhere_field), "DISPLAY: 0000, 00000000\n",
       std::nullopt},
      {"a header that would end past the buffer",
       fake::VerbAnswer().pointer_into_data(kPointerOf1, kDisplayBufferSize - 5),
       "DISPLAY: 0000, 00000000\n", std::nullopt},
      {"a header that just fits",
       fake::VerbAnswer().pointer_into_data(kPointerOf1, kDisplayBufferSize - 6),
       "DISPLAY: 0000, 00000000\n", kDisplayBufferSize - 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    // A separate output for each case keeps the text of earlier cases out of the comparison.
    tavrin::test::ProgramOutput output;
    program_.out = output.file();
    fake::script_verb(op::kDisplay, c.answer);
    EXPECT_EQ(display(program_, 1), c.section);
    EXPECT_EQ(output.text(), c.out);
    EXPECT_EQ(fake::problems(), "");
  }
}

// The reader over a small image: which entries a list gives when lengths, counts and offsets
// lead outside the data.
struct Image {
  // The view from data() borrows these bytes, and put32 and put16 may resize them, so the tests
  // ask for a new view after each change.
  fake::Bytes bytes;
  DisplayData data() const { return DisplayData{bytes.data(), bytes.size()}; }
};

// Takes the list by value, so the caller's copy stays at its start. The closing check shows that
// the list is used up however it ended, by its count or by leaving the data.
std::vector<std::size_t> entries_of(const DisplayData& data, EntryList list, std::size_t fixed) {
  std::vector<std::size_t> found;
  while (const std::optional<std::size_t> at = next_entry(data, list, fixed)) found.push_back(*at);
  EXPECT_EQ(list.remaining, 0u);
  return found;
}

// Every image has its header at 0 and its entries from offset 10, 8 bytes apart, so three entries
// need 10 + 3 * 8 = 34 bytes. With 33, the entry at 26 lacks its last byte and is not given.
TEST(DisplayDataTest, EntriesAreReadOnlyWhileTheirFieldsLieInsideTheData) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> lengths;  // entries of 8 bytes' room each, from offset 10
    std::uint16_t count;
    std::size_t size;
    std::vector<std::size_t> found;
  };
  // The huge length leads from 18 to 18 + 0xFFFFFFF0, which would wrap to 2 in 32 bits and look
  // like a valid offset; the 64-bit position keeps it outside. With the zero length, the count of
  // 3 is what ends the list.
  const std::vector<Case> cases = {
      {"as many entries as the count", {8, 8, 8}, 3, 34, {10, 18, 26}},
      {"count below the entries present", {8, 8, 8}, 2, 34, {10, 18}},
      {"count beyond the data", {8, 8, 8}, 9, 34, {10, 18, 26}},
      {"last entry one byte short", {8, 8, 8}, 3, 33, {10, 18}},
      {"a length that leads past the data", {8, 0xFFFFFFF0u, 8}, 3, 34, {10, 18}},
      {"a zero length gives the same entry again", {0, 8}, 3, 34, {10, 10, 10}},
      {"no entries", {}, 0, 34, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image{fake::Bytes(c.size, 0)};
    test::put32(image.bytes, 0, 10);
    test::put16(image.bytes, 4, c.count);
    // put_host32 writes into the image without growing it, so the condition keeps each length
    // inside the bytes the case asked for.
    for (std::size_t i = 0; i < c.lengths.size() && 10 + 8 * i + 4 <= c.size; ++i) {
      tavrin::put_host32(image.bytes.data() + 10 + 8 * i, c.lengths[i]);
    }
    const std::optional<EntryList> list = section_entries(image.data(), 0);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(entries_of(image.data(), *list, 8), c.found);
  }
}

// In 40 bytes, a 6-byte header fits at 34 and not at 35; 41 starts beyond the end, where
// subtracting first would wrap.
TEST(DisplayDataTest, SectionHeaderAndSubEntryOffsetsAreBoundsChecked) {
  Image image{fake::Bytes(40, 0)};
  EXPECT_TRUE(section_entries(image.data(), 34).has_value());
  EXPECT_FALSE(section_entries(image.data(), 35).has_value());
  EXPECT_FALSE(section_entries(image.data(), 41).has_value());

  // A first-entry offset beyond the data gives a list with nothing to read.
  test::put32(image.bytes, 0, 0xFFFFFFFFu);
  // A count above zero makes sure that the list comes out empty because of its offset and not for
  // want of entries.
  test::put16(image.bytes, 4, 3);
  EXPECT_TRUE(entries_of(image.data(), *section_entries(image.data(), 0), 4).empty());

  // An LU entry at 0 whose partner offset, counted from its offset 4, leads past the data.
  test::put32(image.bytes, tavrin::display::lu_entry::kFirstPartnerOffset, 0x7FFFFFFFu);
  test::put16(image.bytes, tavrin::display::lu_entry::kPartnerCount, 2);
  const EntryList partners = partner_entries(image.data(), 0);
  // The start is computed in full, 0x80000003, and not refused at this point; the next line shows
  // that reading from it gives nothing.
  EXPECT_EQ(partners.next, 4u + 0x7FFFFFFFu);
  EXPECT_TRUE(entries_of(image.data(), partners, 18).empty());
}

}  // namespace
}  // namespace linkctrl
