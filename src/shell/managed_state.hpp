// Values that live for the whole application, one per type, reached by type from any thread.
// Everything is registered before the first command can run and nothing is removed, so lookups
// need no lock.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace marloch::shell {

class ManagedState {
 public:
  // Registering a type twice is a programming error and ends the process.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto [it, inserted] = values_.try_emplace(typeid(T), nullptr);
    if (!inserted) fatal("state of this type is already managed", typeid(T).name());
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    it->second = value;
    return *value;
  }

  template <class T>
  T* find() const {
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  T& get() const {
    T* value = find<T>();
    if (!value) fatal("state of this type is not managed", typeid(T).name());
    return *value;
  }

 private:
  [[noreturn]] static void fatal(const char* what, const char* type) {
    std::fprintf(stderr, "marloch: %s: %s\n", what, type);
    std::abort();
  }

  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace marloch::shell
