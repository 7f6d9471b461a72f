// Carries the launcher's program resources, so that a test can read them back from a Windows
// program where the launcher itself is not built (no WebView2 SDK).
int main() {
  return 0;
}
