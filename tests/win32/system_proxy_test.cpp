// The system proxy on Windows, from the current user's Internet settings as WinHTTP reads them. wine 8
// reads them from the Connections blob (DefaultConnectionSettings) alone, not from ProxyEnable,
// ProxyServer or ProxyOverride, so the tests write that blob. This program runs in a wine prefix of
// its own (tests/windows.cmake), so that no other test program's requests see the settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../support/connect_proxy.hpp"
#include "../support/content_server.hpp"
#include "../support/scratch_dir.hpp"
#include "net/client.hpp"
#include "platform/system_proxy.hpp"

namespace marloch::test {
namespace {

// The blob's flags.
constexpr DWORD direct = 1, manual_proxy = 2, script = 4;

struct InternetSettings {
  DWORD flags = direct;
  std::string proxy{};
  std::string bypass{};
  std::string script_url{};
};

constexpr wchar_t connections_key[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// As the system writes it: a version, a change counter, the flags, each string after its length,
// then fields of the detection's own.
void write_settings(const InternetSettings& settings) {
  std::string blob;
  auto add_dword = [&blob](DWORD value) { blob.append(reinterpret_cast<const char*>(&value), sizeof value); };
  auto add_text = [&](const std::string& text) {
    add_dword(static_cast<DWORD>(text.size()));
    blob += text;
  };
  add_dword(0x46);
  add_dword(1);
  add_dword(settings.flags);
  add_text(settings.proxy);
  add_text(settings.bypass);
  add_text(settings.script_url);
  blob.append(32, '\0');
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, connections_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY,
                           reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void remove_settings() {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, connections_key, L"DefaultConnectionSettings");
}

class SystemProxy : public ::testing::Test {
 protected:
  // wine hands the Linux environment on: a proxy there must not decide these tests.
  void SetUp() override { clear_environment(); }
  void TearDown() override {
    clear_environment();
    remove_settings();
  }
  static void clear_environment() {
    for (const wchar_t* name : {L"http_proxy", L"https_proxy", L"all_proxy", L"no_proxy"})
      SetEnvironmentVariableW(name, nullptr);
  }
};

TEST_F(SystemProxy, ARequestGoesWhereTheSettingsSay) {
  ScratchDir dir;
  TestCa ca{dir.path()};
  FaultServer server{ca.server_files()};
  server.serve("/news.json", {.body = "[]"});
  ConnectProxy system_proxy, environment_proxy;
  const std::string system_entry = "127.0.0.1:" + std::to_string(system_proxy.port());
  const std::wstring environment_url = L"http://127.0.0.1:" + std::to_wstring(environment_proxy.port());

  enum class Carrier { none, system, environment };
  struct Case {
    std::string_view name;
    std::optional<InternetSettings> settings;
    const wchar_t* environment;  // the variable set to the environment's proxy, if any
    std::optional<std::string> answer{};
    Carrier carrier = Carrier::none;
  };
  const Case cases[] = {
      {"a manual proxy that takes loopback",
       InternetSettings{direct | manual_proxy, system_entry, "<-loopback>"}, nullptr, system_proxy.url(),
       Carrier::system},
      {"a manual proxy per scheme",
       InternetSettings{direct | manual_proxy, "http=127.0.0.1:9;https=" + system_entry, "<-loopback>"},
       nullptr, system_proxy.url(), Carrier::system},
      {"loopback bypassed as the system does by default",
       InternetSettings{direct | manual_proxy, system_entry, ""}, nullptr, ""},
      {"the host in the bypass list",
       InternetSettings{direct | manual_proxy, system_entry, "<-loopback>;local*"}, nullptr, ""},
      {"a proxy that is not switched on", InternetSettings{direct, system_entry, "<-loopback>"}, nullptr,
       std::nullopt},
      {"no settings at all", std::nullopt, nullptr, std::nullopt},
      {"the environment's proxy first", InternetSettings{direct | manual_proxy, system_entry, "<-loopback>"},
       L"https_proxy", std::nullopt, Carrier::environment},
      {"an environment proxy for plain http only",
       InternetSettings{direct | manual_proxy, system_entry, "<-loopback>"}, L"http_proxy",
       system_proxy.url(), Carrier::system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settings) {
      write_settings(*c.settings);
    } else {
      remove_settings();
    }
    clear_environment();
    if (c.environment) SetEnvironmentVariableW(c.environment, environment_url.c_str());
    EXPECT_EQ(platform::system_proxy(server.url("/news.json")), c.answer);

    const std::size_t system_before = system_proxy.tunnels(),
                      environment_before = environment_proxy.tunnels();
    auto client = net::Client::build({.ca_file = ca.ca_file()});
    ASSERT_TRUE(client);
    auto response = client->get(server.url("/news.json"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(response->read_all(1024), "[]");
    EXPECT_EQ(system_proxy.tunnels() - system_before, c.carrier == Carrier::system ? 1u : 0u);
    EXPECT_EQ(environment_proxy.tunnels() - environment_before, c.carrier == Carrier::environment ? 1u : 0u);
  }
}

// Other hosts than loopback are asked of the configuration script (wine runs it as Windows does);
// only the answer is checked, as no request can leave this machine.
TEST_F(SystemProxy, AScriptAnswersForOtherHostsAndTheManualProxyServesWhenItCannot) {
  FaultServer server;
  server.serve("/proxy.pac", {.body = R"(function FindProxyForURL(url, host) {
    return host == "direct.invalid" ? "DIRECT" : "PROXY 127.0.0.1:3128";
  })"});
  const std::string script_url = server.url("/proxy.pac");
  struct Case {
    std::string_view name;
    InternetSettings settings;
    std::string url;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"the script's proxy",
       {direct | script, "", "", script_url},
       "https://cdn.invalid/m.json",
       "http://127.0.0.1:3128"},
      {"the script says direct", {direct | script, "", "", script_url}, "https://direct.invalid/m.json", ""},
      {"the script before the manual proxy",
       {direct | script | manual_proxy, "proxy.lan:8080", "", script_url},
       "https://cdn.invalid/m.json",
       "http://127.0.0.1:3128"},
      {"loopback never asked of the script",
       {direct | script, "", "", script_url},
       "https://localhost:1/",
       std::nullopt},
      {"loopback with a manual proxy",
       {direct | script | manual_proxy, "proxy.lan:8080", "", script_url},
       "https://localhost:1/",
       ""},
      {"a script that cannot be had",
       {direct | script | manual_proxy, "proxy.lan:8080", "", server.url("/missing.pac")},
       "https://cdn.invalid/m.json",
       "http://proxy.lan:8080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.settings);
    EXPECT_EQ(platform::system_proxy(c.url), c.answer);
  }
}

}  // namespace
}  // namespace marloch::test
