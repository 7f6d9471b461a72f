// The choice of a proxy from the Windows Internet settings' strings.
#include <gtest/gtest.h>

#include "platform/system_proxy.hpp"

namespace marloch::platform {
namespace {

// Each row gives the proxy setting, the bypass list, the URL and the proxy expected, where empty
// means a direct connection. An entry naming the URL's scheme serves, in any case. Entries split
// at ';' or spaces, and empty ones are skipped, so "https=;h0:8080" falls back to the bare h0.
TEST(ProxyFromList, TheEntryForTheSchemeServesUnlessTheHostIsBypassed) {
  struct Case {
    std::string_view proxies, bypass, url, expected;
  };
  const Case cases[] = {
      // which entry serves
      {"proxy.lan:3128", "", "https://cdn.example/m.json", "http://proxy.lan:3128"},
      {"proxy.lan:3128", "", "http://cdn.example/m.json", "http://proxy.lan:3128"},
      {"http=h1:81;https=h2:82", "", "https://cdn.example/", "http://h2:82"},
      {"http=h1:81;https=h2:82", "", "http://cdn.example/", "http://h1:81"},
      {"HTTPS=h2:82", "", "HTTPS://cdn.example/", "http://h2:82"},
      {"http=h1:81 https=h2:82", "", "https://cdn.example/", "http://h2:82"},
      {" ;https=h2:82; ", "", "https://cdn.example/", "http://h2:82"},
      {"http=h1:81", "", "https://cdn.example/", ""},
      {"ftp=f:21;h0:80", "", "https://cdn.example/", "http://h0:80"},
      {"a:1;b:2", "", "https://cdn.example/", "http://a:1"},
      {"https=;h0:8080", "", "https://cdn.example/", "http://h0:8080"},
      {"http=h1:81;socks=s:1080", "", "https://cdn.example/", "socks4://s:1080"},
      {"https=h2:82;socks=s:1080", "", "https://cdn.example/", "http://h2:82"},
      {"", "", "https://cdn.example/", ""},
      // as curl takes it: the system's port 80 where none is given, a scheme kept
      {"proxy.lan", "", "https://cdn.example/", "http://proxy.lan:80"},
      {"[2001:db8::1]:3128", "", "https://cdn.example/", "http://[2001:db8::1]:3128"},
      {"[2001:db8::1]", "", "https://cdn.example/", "http://[2001:db8::1]:80"},
      {"https=http://h2:82", "", "https://cdn.example/", "http://h2:82"},
      {"socks=s", "", "https://cdn.example/", "socks4://s"},
      // the bypass list
      {"p:1", "*.example", "https://cdn.example/", ""},
      {"p:1", "*.example", "https://example/", "http://p:1"},
      {"p:1", "*.EXAMPLE", "https://CDN.Example:8443/", ""},
      {"p:1", "cdn.example", "https://cdn.example/", ""},
      {"p:1", "cdn.example", "https://www.cdn.example/", "http://p:1"},
      {"p:1", "10.*", "http://10.1.2.3/", ""},
      {"p:1", "10.*", "http://110.1.2.3/", "http://p:1"},
      {"p:1", "*cdn*", "https://my-cdn-host.example/", ""},
      {"p:1", "c*n.e*e", "https://cdn.example/", ""},
      {"p:1", "c*n.e*e", "https://cdn.examples/", "http://p:1"},
      {"p:1", "intranet; *.lan  ;<local>", "https://build.lan/", ""},
      {"p:1", "<local>", "https://wiki/", ""},
      {"p:1", "<local>", "https://wiki.corp/", "http://p:1"},
      {"p:1", "<local>", "http://[fe80::1]/", "http://p:1"},
      {"p:1", "", "https://user:pw@cdn.example/", "http://p:1"},
      {"p:1", "cdn.example", "https://user@cdn.example/", ""},
      // loopback stays direct unless the list takes that away
      {"p:1", "", "https://localhost:8443/", ""},
      {"p:1", "", "https://127.0.0.1:8443/", ""},
      {"p:1", "", "https://127.9.8.7/", ""},
      {"p:1", "", "http://[::1]:8080/", ""},
      {"p:1", "<-loopback>", "https://localhost:8443/", "http://p:1"},
      {"p:1", "<-loopback>;localhost", "https://localhost:8443/", ""},
      {"p:1", "", "https://127.evil.example/", "http://p:1"},
      {"p:1", "", "https://localhost.evil.example/", "http://p:1"},
      // an address without a scheme cannot be matched: direct, and curl refuses it
      {"p:1", "", "cdn.example/m.json", ""},
  };
  // Bypass patterns are matched case-insensitively against the host alone, with port and user info
  // dropped. A '*' stands for any run of characters, so "*.example" misses "example" itself.
  // <local> covers dotless names only, not an IPv6 literal.
  for (const Case& c : cases) {
    // Loopback goes direct unless <-loopback> is listed, and even then a host listed after it
    // still bypasses. Names that merely begin with 127 or localhost are not loopback, and a URL
    // without a scheme goes direct.
    EXPECT_EQ(proxy_from_list(c.proxies, c.bypass, c.url), c.expected)
        << "proxies \"" << c.proxies << "\", bypass \"" << c.bypass << "\", url " << c.url;
  }
}

// A host is loopback when it is localhost in any case, or [::1], or exactly four dotted parts each
// at most 255 with the first being 127. User info before '@' is skipped, and a path naming
// localhost does not count.
TEST(IsLoopbackUrl, OnlyThisMachinesNamesAndAddresses) {
  struct Case {
    std::string_view url;
    bool loopback;
  };
  const Case cases[] = {
      {"https://localhost:8443/x", true}, {"https://LOCALHOST/", true},
      {"http://127.0.0.1/", true},        {"http://127.255.0.1:80/", true},
      {"http://[::1]:8080/", true},       {"https://u:p@127.0.0.1/", true},
      {"http://128.0.0.1/", false},       {"http://127.0.0/", false},
      {"http://127.0.0.1.5/", false},     {"http://127.0.0.256/", false},
      {"http://127.example/", false},     {"https://cdn.example/localhost", false},
      {"http://[::2]/", false},           {"http://[::1/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
}

}  // namespace
}  // namespace marloch::platform
