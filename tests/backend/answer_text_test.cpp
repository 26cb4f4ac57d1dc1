/*
 * Checks how an answer's body becomes UTF-8 under the charset its content type names. Each row of
 * one table feeds a body and a content type to a single parameterized test, which expects either
 * exact bytes or an AppError. Rows share the byte constants, so the same bytes can be seen to
 * pass, change or fail by charset alone.
 */
#include "backend/answer_text.h"
#include "backend/app_error.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct CharsetCase {
  const char* name;
  QByteArray contentType;
  QByteArray body;
  std::optional<QByteArray> expected;  // none: decoding fails
};

const QByteArray kUtf8O("\xC3\xB3");         // ó in UTF-8
const QByteArray kLatin1O("\xF3");           // ó in ISO-8859-1
// The two UTF-8 bytes of ó, each read as Latin-1 and encoded again: C3 becomes C3 83 and B3
// becomes C2 B3.
const QByteArray kMojibake("\xC3\x83\xC2\xB3");  // "Ã³" in UTF-8

class AnswerText : public testing::TestWithParam<CharsetCase> {};

TEST_P(AnswerText, DecodesByTheNamedCharset) {
  const auto& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(answerTextUtf8(c.body, c.contentType), *c.expected);
  } else {
    EXPECT_THROW(answerTextUtf8(c.body, c.contentType), AppError);
  }
}

// A named UTF-8 is strict, so the lone byte F3 throws. With no charset, or with windows-1252, the
// same byte falls back to Latin-1 and gives C3 B3. Row names become test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Charsets, AnswerText,
    testing::Values(
        CharsetCase{"utf8_named", "application/json; charset=utf-8", kUtf8O, kUtf8O},
        CharsetCase{"utf8_upper_quoted", "application/json;charset=\"UTF-8\"", kUtf8O, kUtf8O},
        CharsetCase{"utf8_alias", "application/json; charset=utf8", kUtf8O, kUtf8O},
        CharsetCase{"utf8_strict", "application/json; charset=utf-8", kLatin1O, std::nullopt},
        CharsetCase{"utf8_overlong", "application/json; charset=utf-8", QByteArray("\xC0\xAF"), std::nullopt},
        CharsetCase{"latin1_named", "application/json; charset=ISO-8859-1", kLatin1O, kUtf8O},
        CharsetCase{"latin1_reads_utf8_bytes", "text/plain; charset=latin1", kUtf8O, kMojibake},
        CharsetCase{"ascii", "application/json; charset=US-ASCII", QByteArray("{}"), QByteArray("{}")},
        CharsetCase{"ascii_alias", "application/json; charset=ascii", QByteArray("a"), QByteArray("a")},
        CharsetCase{"ascii_high_byte", "application/json; charset=us-ascii", kUtf8O, std::nullopt},
        CharsetCase{"none_valid_utf8", "application/json", kUtf8O, kUtf8O},
        CharsetCase{"none_not_utf8", "application/json", kLatin1O, kUtf8O},
        CharsetCase{"no_content_type", "", kUtf8O, kUtf8O},
        CharsetCase{"unknown_charset", "application/json; charset=windows-1252", kLatin1O, kUtf8O},
        CharsetCase{"unknown_valid_utf8", "application/json; charset=koi8-r", kUtf8O, kUtf8O},
        CharsetCase{"other_parameters", "application/json; q=1; charset=utf-8", kUtf8O, kUtf8O},
        CharsetCase{"empty_body", "application/json; charset=utf-8", QByteArray(), QByteArray()}),
    [](const testing::TestParamInfo<CharsetCase>& param) { return param.param.name; });

}  // namespace
