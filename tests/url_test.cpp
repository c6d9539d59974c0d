// URL splitting, the n-th occurrence search and month names.
#include "tcpip/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tcpip::MonthFromName;
using tcpip::ParseURL;
using tcpip::PosN;

struct url_row {
  const char* url;
  const char* protocol;
  const char* user;
  const char* password;
  const char* host;
  const char* port;
  const char* path;
  const char* why;
};

void PrintTo(const url_row& row, std::ostream* out) { *out << '"' << row.url << '"'; }

class ParseUrl : public testing::TestWithParam<url_row> {};

TEST_P(ParseUrl, SplitsIntoSixParts) {
  const url_row& row = GetParam();
  std::string protocol = "x", user = "x", password = "x", host = "x", port = "x", path = "x";
  ParseURL(row.url, protocol, user, password, host, port, path);
  EXPECT_EQ(protocol, row.protocol) << row.why;
  EXPECT_EQ(user, row.user) << row.why;
  EXPECT_EQ(password, row.password) << row.why;
  EXPECT_EQ(host, row.host) << row.why;
  EXPECT_EQ(port, row.port) << row.why;
  EXPECT_EQ(path, row.path) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParseUrl,
    testing::Values(
        url_row{"http://host/a/b", "http", "", "", "host", "", "/a/b", "scheme, host, path"},
        url_row{"http://host:8080/a", "http", "", "", "host", "8080", "/a", "with a port"},
        url_row{"ftp://joe:secret@host:21/f", "ftp", "joe", "secret", "host", "21", "/f",
                "user, password, host, port, path"},
        url_row{"http://joe@host", "http", "joe", "", "host", "", "", "user without password"},
        url_row{"proxy:3128", "", "", "", "proxy", "3128", "", "a proxy as host and port"},
        url_row{"mailto:joe@host", "mailto", "joe", "", "host", "", "", "mailto has no //"},
        url_row{"MAILTO:joe@host", "mailto", "joe", "", "host", "", "", "MAILTO in capitals"},
        url_row{"/a/b", "", "", "", "", "", "/a/b", "a relative location"},
        url_row{"name", "", "", "", "name", "", "", "a bare name is a host"},
        url_row{"", "", "", "", "", "", "", "an empty url"},
        url_row{"http://", "http", "", "", "", "", "", "a scheme and nothing else"},
        url_row{"HTTP://Host/P", "HTTP", "", "", "Host", "", "/P", "case is kept"},
        url_row{"news:comp.lang", "", "", "", "news", "comp.lang", "",
                "only mailto is a scheme without //"},
        url_row{"http://h/a:b@c", "http", "", "", "h", "", "/a:b@c",
                "colons and @ in the path play no part"},
        url_row{"http://u:p:q@h", "http", "u", "p:q", "h", "", "",
                "the password runs to the last @ and may hold colons"},
        url_row{"http://a@b@h:1", "http", "a@b", "", "h", "1", "", "the last @ ends the user part"},
        url_row{"http://u@h:1:2/x", "http", "u", "", "h:1", "2", "/x",
                "the last colon starts the port"},
        url_row{"http://u:p@h", "http", "u", "p", "h", "", "", "password and no port"},
        url_row{"http://h:/x", "http", "", "", "h", "", "/x", "an empty port"},
        url_row{"http://h/?q=1", "http", "", "", "h", "", "/?q=1", "the query is part of the path"},
        url_row{"127.0.0.1:8642", "", "", "", "127.0.0.1", "8642", "", "dotted host and port"}));

TEST(ParseUrl, OutputsMayAliasTheInput) {
  std::string text = "http://h:1/p";
  std::string protocol, user, password, port, path;
  ParseURL(text, protocol, user, password, text, port, path);
  EXPECT_EQ(text, "h");
  EXPECT_EQ(port, "1");
  EXPECT_EQ(path, "/p");
}

struct posn_row {
  const char* sub;
  const char* s;
  std::int32_t n;
  std::int32_t expected;
  const char* why;
};

void PrintTo(const posn_row& row, std::ostream* out) {
  *out << '"' << row.sub << "\" in \"" << row.s << "\" n=" << row.n;
}

class PosNth : public testing::TestWithParam<posn_row> {};

TEST_P(PosNth, FindsTheNthOccurrence) {
  const posn_row& row = GetParam();
  EXPECT_EQ(PosN(row.sub, row.s, row.n), row.expected) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Occurrences, PosNth,
    testing::Values(
        posn_row{"x", "abc", 1, 4, "missing: one beyond the end"},
        posn_row{"x", "abc", 2, 5, "missing twice: two beyond"},
        posn_row{"x", "abc", -1, 0, "missing from the right: 0"},
        posn_row{">", "<a><b>", -1, 6, "the last"},
        posn_row{">", "<a><b>", -2, 3, "the last but one"},
        posn_row{">", "<a><b>", 1, 3, "the first"},
        posn_row{">", "<a><b>", 3, 7, "one of three missing"},
        posn_row{">", "<a><b>", -3, 0, "too few from the right"},
        posn_row{"aa", "aaa", 2, 2, "overlapping from the left"},
        posn_row{"aa", "aaa", -2, 1, "overlapping from the right"},
        posn_row{"aa", "aaa", -1, 2, "the last overlapping"},
        posn_row{"", "abc", 2, 5, "an empty sub is never found from the left"},
        posn_row{"", "abc", -1, 0, "nor from the right"},
        posn_row{"a", "abc", 0, 0, "n = 0"},
        posn_row{"abcd", "abc", -1, 0, "longer than the text"},
        posn_row{"a", "", 1, 1, "an empty text"}));

// The search from the right as its steps are described: for each start from
// the end down to 1, the first occurrence in the tail from there; each new
// position counts.
std::int32_t posn_from_right_by_steps(const std::string& sub, const std::string& s, int n) {
  if (sub.empty()) return 0;
  int counted = 0;
  std::size_t last = std::string::npos;
  for (std::size_t i = s.size(); i >= 1; --i) {
    const std::size_t at = s.find(sub, i - 1);
    if (at != std::string::npos && at != last) {
      ++counted;
      last = at;
      if (counted == -n) return static_cast<std::int32_t>(last + 1);
    }
  }
  return 0;
}

TEST(PosNth, FromTheRightAgreesWithTheStepwiseSearchOnEveryShortText) {
  const std::string subs[] = {"a", "b", "aa", "ab", "aba", "bb"};
  for (int length = 0; length <= 7; ++length) {
    for (int bits = 0; bits < (1 << length); ++bits) {
      std::string s;
      for (int i = 0; i < length; ++i) s += (bits >> i) & 1 ? 'b' : 'a';
      for (const std::string& sub : subs)
        for (int n = -1; n >= -5; --n)
          ASSERT_EQ(PosN(sub, s, n), posn_from_right_by_steps(sub, s, n))
              << '"' << sub << "\" in \"" << s << "\" n=" << n;
    }
  }
}

TEST(MonthFromName, ThreeLetterNamesInAnyCase) {
  const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                         "jul", "aug", "sep", "oct", "nov", "dec"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(MonthFromName(names[i]), i + 1) << names[i];
  for (const char* name : {"Jan", "JAN"}) EXPECT_EQ(MonthFromName(name), 1) << name;
  for (const char* name : {"January", "", " jan", "jan "})
    EXPECT_EQ(MonthFromName(name), 0) << name;
}

}  // namespace
