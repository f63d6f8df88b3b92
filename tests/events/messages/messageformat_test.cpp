// The message composer held to what FormatMessage gives for the same text and insertions.
#include "events/messages/messageformat.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace corvane::messages;

namespace {

// Checks how a message text with numbered insertions is turned into the final string. Each case is
// parsed into a template and then formatted with its list of insertions, and the result must match
// exactly, including the parts that are left as they stood. A second table gives the formatter a
// lookup, through which references such as %%1833 inside an inserted value are replaced by other
// texts. Two plain tests cover the width limit and formatting without a lookup.
struct Case {
  const char* name;
  const char16_t* text;
  QStringList insertions;
  const char16_t* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure instead
// of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class MessageFormatTest : public ::testing::TestWithParam<Case> {};

TEST_P(MessageFormatTest, ComposesAsFormatMessage) {
  const Case& c = GetParam();
  const MessageTemplate message = MessageTemplate::Parse(QStringView(c.text));
  EXPECT_EQ(message.Format(c.insertions), QString::fromUtf16(c.expected));
}

// Ten values, so that %10 has something to name: it must give "j", not "a" followed by "0". With
// %100 only two digits are taken, which gives "j0".
const QStringList kTen = {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs,
                          u"f"_qs, u"g"_qs, u"h"_qs, u"i"_qs, u"j"_qs};

// A star takes its value from the insertions, starting at the numbered one, and the text comes
// after. With 5, 2 and "abcdef", %1!*.*s! cuts the text to "ab" and pads it to "   ab"; if the
// list runs out, the whole sequence stays as written. Numbers are 32 bits wide unless I64 is
// given, so 4294967295 printed as !d! is -1. An unknown or unterminated format is kept as literal
// text after the insertion.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFormatTest,
    ::testing::Values(
        Case{"plain",
             u"Account %1 failed to log on from %2.",
             {"alice", "host"},
             u"Account alice failed to log on from host."},
        Case{"missing_insertion_stays", u"%1 and %2 and %3!d!", {"a"}, u"a and %2 and %3!d!"},
        Case{"no_insertions_at_all", u"%1", {}, u"%1"},
        Case{"decimal", u"%2!d! items", {"x", "42"}, u"42 items"},
        Case{"zero_padded_hex", u"%1!08X!", {"255"}, u"000000FF"},
        Case{"hex_of_negative_is_32_bit", u"%1!x!", {"-1"}, u"ffffffff"},
        Case{"I64_is_64_bit", u"%1!I64x!", {"-1"}, u"ffffffffffffffff"},
        Case{"unsigned_of_negative", u"%1!u!", {"-1"}, u"4294967295"},
        Case{"hex_insertion_read_as_number", u"%1!d!", {"0x10"}, u"16"},
        Case{"signed_wraps_at_32_bits", u"%1!d!", {"4294967295"}, u"-1"},
        Case{"number_format_on_text_keeps_text", u"%1!d!", {"abc"}, u"abc"},
        Case{"plus_and_alternate_flags", u"%1!+d! %2!#x! %3!o!", {"5", "255", "8"}, u"+5 0xff 10"},
        Case{"floating", u"%1!.3f!", {"2.5"}, u"2.500"},
        Case{"string_width", u"[%1!5s!]", {"ab"}, u"[   ab]"},
        Case{"string_left_justified", u"[%1!-5s!]", {"ab"}, u"[ab   ]"},
        Case{"string_precision", u"%1!.2s!", {"abcdef"}, u"ab"},
        Case{"wide_string_prefix", u"%1!ws!", {"abc"}, u"abc"},
        Case{"width_from_insertion", u"[%1!*s!]", {"4", "ab"}, u"[  ab]"},
        Case{
            "width_and_precision_from_insertions", u"[%1!*.*s!]", {"5", "2", "abcdef"}, u"[   ab]"},
        Case{"negative_width_from_insertion_left_justifies", u"[%1!*d!]", {"-4", "7"}, u"[7   ]"},
        Case{"star_without_its_value_stays", u"%1!*s!", {"4"}, u"%1!*s!"},
        Case{"character", u"%1!c!", {"xyz"}, u"x"},
        Case{"unknown_format_is_plain_insertion", u"%1!zz!", {"a"}, u"a!zz!"},
        Case{"unterminated_format", u"%1!s", {"a"}, u"a!s"},
        Case{"escapes", u"a%nb%tc%rd%be% f", {}, u"a\r\nb\tc\rd e f"},
        Case{"escaped_signs", u"100%% sure%. really%!", {}, u"100% sure. really!"},
        Case{"percent_zero_ends_the_text", u"before%0after %1", {"x"}, u"before"},
        Case{"other_escape_gives_its_character", u"%q", {}, u"q"},
        Case{"percent_at_the_end", u"trailing %", {}, u"trailing %"},
        Case{"two_digit_insertion", u"%10", kTen, u"j"},
        Case{"three_digits_are_two_and_a_literal", u"%100", kTen, u"j0"},
        Case{"inserted_text_is_not_scanned_again", u"%1 %2", {"%2%n%0", "X"}, u"%2%n%0 X"},
        Case{"stored_line_breaks_are_copied",
             u"line1\r\nline2\nline3\r\n",
             {},
             u"line1\r\nline2\nline3\r\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(MessageFormat, HugeWidthIsBoundedNotHonoured) {
  // The width comes from the message text, so a few bytes could otherwise demand about 100 million
  // characters.
  const QString text = MessageTemplate::Parse(u"%1!99999999d!").Format({u"1"_qs});
  EXPECT_EQ(text.size(), MessageTemplate::kMaxWidth);
  // The padding is shortened but the number survives at the right edge, so the limit must apply to
  // the width and not cut the finished text.
  EXPECT_TRUE(text.endsWith(u" 1"));
}

// The insertion holds the references, and the expected text leaves out the brackets that the test
// puts around it.
struct ParameterCase {
  const char* name;
  QString insertion;
  QString expected;
};

void PrintTo(const ParameterCase& c, std::ostream* os) {
  *os << c.name;
}

class ParameterTest : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(ParameterTest, ResolvesThroughTheLookup) {
  // The stored texts differ in how they end: CR LF, a lone LF, %0 or nothing. Entry 2001 holds a
  // reference to 2002, which shows whether a replaced text is scanned for references again.
  const QHash<quint32, QString> parameters = {{1833, u"Yes\r\n"_qs}, {1842, u"No\n"_qs},
                                              {2000, u"A%tB%0"_qs},  {2001, u"%%2002"_qs},
                                              {2002, u"X"_qs},       {5, u"five"_qs}};
  int calls = 0;
  // An unknown id gives no value, which tells the formatter to leave the reference as it stands.
  // An empty string would make it vanish instead.
  const ParameterLookup lookup = [&](quint32 id) -> std::optional<QString> {
    ++calls;
    const auto it = parameters.find(id);
    return it == parameters.end() ? std::nullopt : std::optional(*it);
  };
  // The brackets make a line break left at the end of a parameter visible in the comparison.
  const MessageTemplate message = MessageTemplate::Parse(u"[%1]");
  EXPECT_EQ(message.Format({GetParam().insertion}, lookup), u'[' + GetParam().expected + u']');
  // Bounds the work for one insertion, so a formatter that kept following references would fail
  // even if its text came out right.
  EXPECT_LE(calls, 4);
}

// Text 2001 is "%%2002": its escapes turn the two signs into one, giving "%2002", and no second
// lookup turns that into "X". In "%%%%5" the last two signs belong to the number, so the first two
// stay and "five" follows. 4294967296 is 2^32, one more than a 32-bit id can hold, and must not
// wrap to id 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterTest,
    ::testing::Values(ParameterCase{"trailing_line_break_dropped", u"%%1833"_qs, u"Yes"_qs},
                      ParameterCase{"several_and_unknown", u"%%1833, %%1842 or %%1834"_qs,
                                    u"Yes, No or %%1834"_qs},
                      ParameterCase{"escapes_of_the_parameter_applied", u"%%2000"_qs, u"A\tB"_qs},
                      ParameterCase{"parameter_text_not_resolved_again", u"%%2001"_qs, u"%2002"_qs},
                      ParameterCase{"bare_signs_stay", u"100%% and %%"_qs, u"100%% and %%"_qs},
                      ParameterCase{"reference_after_signs", u"%%%%5"_qs, u"%%five"_qs},
                      ParameterCase{"id_beyond_32_bits_stays", u"%%4294967296"_qs,
                                    u"%%4294967296"_qs}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) {
      return std::string(info.param.name);
    });

TEST(MessageFormat, ReferencesStayWithoutALookup) {
  EXPECT_EQ(MessageTemplate::Parse(u"%1").Format({u"%%1833"_qs}), u"%%1833"_qs);
}

}  // namespace
