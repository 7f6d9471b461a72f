// marloch-download-peer CA_FILE < LIST: the peer of scripts/bench/download_updates for
// many files. LIST holds one "URL PATH" per line. libcurl fetches them one after another over one
// connection, as `curl URL -o PATH URL -o PATH ...` does (its write buffer and fwrite included),
// and each file is made as durable as one the launcher installs: written beside its place, flushed,
// renamed into place, and its folder flushed. Exits 1 at the first failure.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

bool fail(std::string_view what, std::string_view detail) {
  std::cerr << "marloch-download-peer: " << what << ": " << detail << '\n';
  return false;
}

bool flush_folder(const std::filesystem::path& file) {
  int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("open folder", std::strerror(errno));
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed || fail("flush folder", std::strerror(errno));
}

bool fetch(CURL* curl, const std::string& url, const std::filesystem::path& path) {
  std::filesystem::path partial = path;
  partial += ".download";
  std::FILE* out = std::fopen(partial.c_str(), "wb");
  if (!out) return fail("open", std::strerror(errno));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const bool written = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
  if (std::fclose(out) != 0 || !written) return fail("write", std::strerror(errno));
  if (result != CURLE_OK) return fail(url, curl_easy_strerror(result));
  if (status != 200) return fail(url, "status " + std::to_string(status));
  if (std::rename(partial.c_str(), path.c_str()) != 0) return fail("rename", std::strerror(errno));
  return flush_folder(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: marloch-download-peer CA_FILE < LIST\n";
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_CAINFO, argv[1]);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024);  // as the curl tool sets it
  std::string url, path;
  while (std::cin >> url >> path) {
    if (!fetch(curl, url, path)) return 1;
  }
  curl_easy_cleanup(curl);
  return 0;
}
