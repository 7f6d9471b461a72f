// The system proxy on Windows: the environment when it names one (curl honours it), else the current
// user's Internet settings as WinHTTP reads them. The choice from their strings is proxy_list.cpp's.
#include "platform/system_proxy.hpp"

#include <windows.h>
#include <winhttp.h>

#include "platform/win32/wide.hpp"

namespace marloch::platform {
namespace {

// Whether curl takes a proxy for the URL from the environment: "<scheme>_proxy" or "all_proxy", not
// empty. Names are compared without case on Windows, by curl as here.
bool environment_names_proxy(std::string_view url) {
  const std::string scheme(url.substr(0, url.find("://")));
  for (const std::string& name : {scheme + "_proxy", std::string("all_proxy")}) {
    // The size with its terminating null: 1 for an empty value, 0 for none.
    if (GetEnvironmentVariableW(win32::wide(name).c_str(), nullptr, 0) > 1) return true;
  }
  return false;
}

// A string WinHTTP allocated, as UTF-8; the string is freed.
std::string take(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = win32::narrow(text);
  GlobalFree(text);
  return utf8;
}

// What automatic configuration (detection, and the script at `script_url`) names for the URL: a
// proxy, "" for direct, nothing when it finds no answer.
std::optional<std::string> automatic_proxy(std::string_view url, bool detect, const std::string& script_url) {
  HINTERNET session = WinHttpOpen(L"Marloch Launcher", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return std::nullopt;
  const std::wstring script = win32::wide(script_url);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (detect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!script.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
  }
  WINHTTP_PROXY_INFO info{};
  const BOOL found = WinHttpGetProxyForUrl(session, win32::wide(url).c_str(), &options, &info);
  WinHttpCloseHandle(session);
  if (!found) return std::nullopt;
  const std::string proxy = take(info.lpszProxy);
  const std::string bypass = take(info.lpszProxyBypass);
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.empty()) return std::string();
  return proxy_from_list(proxy, bypass, url);
}

}  // namespace

std::optional<std::string> system_proxy(std::string_view url) {
  if (environment_names_proxy(url)) return std::nullopt;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return std::nullopt;
  const std::string script_url = take(settings.lpszAutoConfigUrl);
  const std::string proxy = take(settings.lpszProxy);
  const std::string bypass = take(settings.lpszProxyBypass);
  // Automatic configuration first, as the system's own clients do, and the manual proxy when it
  // finds nothing. A loopback host never goes to it: those clients keep loopback direct whatever a
  // script says.
  if ((settings.fAutoDetect || !script_url.empty()) && !is_loopback_url(url)) {
    if (auto automatic = automatic_proxy(url, settings.fAutoDetect, script_url)) return automatic;
  }
  if (proxy.empty()) return std::nullopt;
  return proxy_from_list(proxy, bypass, url);
}

}  // namespace marloch::platform
