#pragma once

#include <array>
#include <string>
#include <string_view>

/// The text of the program's look: the stylesheet template and its filling.
/// Pure; no GTK.
namespace app {

/// The generated stylesheet, with placeholders {0} to {5}:
/// {0} background at alpha 0.92, {1} foreground, {2} color4,
/// {3} background, {4} color0, {5} color4 at alpha 0.25.
inline constexpr std::string_view CSS_TEMPLATE =
    "* { font-family: 'Varela Round', sans-serif; font-size: 14px; }"
    "window.quorlane { background-color: {0}; border-radius: 0; }"
    "label { color: {1}; }"
    ".workspace-btn { background: transparent; color: {1}; opacity: 0.45;border-radius: 0 0 8px 8px; "
    "border: none; outline: none; box-shadow: none;min-width: 24px; padding: 4px 8px; }"
    ".workspace-btn:hover { opacity: 0.8; }"
    ".workspace-btn.active { background: {2}; opacity: 1; }"
    ".stats-box { margin-right: 8px; }"
    ".stat-pair { margin-right: 12px; }"
    ".stat-icon { margin-right: 5px; }"
    ".bt-icon { margin-right: 12px; }"
    "window.quorlane-notification { background-color: alpha({3}, 0.95); }"
    ".notification-card { background: {4}; border-radius: 8px;padding: 12px; margin-bottom: 8px; }"
    ".notification-summary { font-weight: bold; color: {1}; }"
    ".notification-app { color: {1}; opacity: 0.6; }"
    ".notification-body { color: {1}; }"
    "window.quorlane-osd { background-color: alpha({3}, 0.95); border-radius: 8px; }"
    ".osd-kind { color: {1}; opacity: 0.75; font-size: 12px; }"
    ".osd-pct { color: {1}; font-weight: bold; font-size: 12px; }"
    "progressbar.osd-bar { min-height: 8px; }"
    "progressbar.osd-bar trough { background-image: none; background-color: {5}; border-radius: 4px; "
    "min-height: 8px; }"
    "progressbar.osd-bar trough progress { background-image: none; background-color: {2}; border-radius: 4px; "
    "min-height: 8px; }";

/// `tmpl` with every "{N}" (N from 0 to 5) replaced by `args[N]`, in one pass:
/// a placeholder inside an inserted text stays as it is.
std::string fill_template(std::string_view tmpl, const std::array<std::string_view, 6>& args);

}  // namespace app
