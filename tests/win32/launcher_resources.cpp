// Carries the launcher's program resources, so that a test can read them back from a Windows
// program while the launcher's own window (WebView2) cannot be built here.
int main() {
  return 0;
}
