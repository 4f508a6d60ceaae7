#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

using GtkCssProvider = struct _GtkCssProvider;

namespace ulmot {

/// Raised where the theme cannot work at all (no display to style).
class Fault : public std::runtime_error {
 public:
  explicit Fault(const std::string& message) : std::runtime_error(message) {}
};

/// GTK style provider priorities; the higher wins.
inline constexpr unsigned kApplicationPriority = 600;
inline constexpr unsigned kUserPriority = 800;

/// Holds nothing or one CSS provider registered on the default display.
/// Once filled, the provider stays registered for the slot's lifetime and
/// only its content changes. Single-thread: the GTK main thread's.
class ProviderSlot {
 public:
  ProviderSlot() = default;
  ~ProviderSlot();
  ProviderSlot(const ProviderSlot&) = delete;
  ProviderSlot& operator=(const ProviderSlot&) = delete;

  /// The provider, or null while the slot is empty. The slot keeps ownership.
  GtkCssProvider* provider() const { return provider_; }

 private:
  friend void apply_css(std::string_view, ProviderSlot&);
  friend void apply_user_css(const std::string&, ProviderSlot&);
  GtkCssProvider* provider_ = nullptr;  // owned reference
};

/// Loads `css` into the slot's provider, replacing its content; an empty slot
/// gets a new provider registered at priority 600. Main thread, after GTK
/// initialisation. Throws Fault("no display") when there is no default display.
void apply_css(std::string_view css, ProviderSlot& slot);

/// As apply_css with the whole file at `path` and priority 800. A file that
/// cannot be read as UTF-8 text empties a filled slot's provider (it stays
/// registered) and leaves an empty slot empty; nothing is reported.
/// Throws Fault("no display") when there is no default display.
void apply_user_css(const std::string& path, ProviderSlot& slot);

}  // namespace ulmot
