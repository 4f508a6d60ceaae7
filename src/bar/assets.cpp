/*
 * Defines the install folder and the full path of each bar icon, built once from the build-time
 * folder, the icon name and ".svg". Each string is allocated with new and never deleted, so
 * references to them stay valid through static destruction.
 */
#include "bar/assets.hpp"

#ifndef QUORLANE_ASSETS_DIR
#error "QUORLANE_ASSETS_DIR must be set by the build"
#endif

namespace assets {

const std::string& ASSETS_DIR = *new std::string(QUORLANE_ASSETS_DIR);

namespace {
const IconAsset& asset(const char* name) { return *new IconAsset(ASSETS_DIR + "/" + name + ".svg"); }
}  // namespace

// Each path reads ASSETS_DIR, which is defined earlier in this same file and so is initialised
// first.
const IconAsset& kWifiConnecting = asset("WiFi Connecting");
const IconAsset& kBattery3Bars = asset("Battery 3 Bars");
const IconAsset& kBattery2Bars = asset("Battery 2 Bars");
const IconAsset& kBattery1Bar = asset("Battery 1 Bar");
const IconAsset& kAcPower = asset("AC Power");
const IconAsset& kBluetoothOff = asset("Bluetooth Off");
const IconAsset& kBluetooth = asset("Bluetooth");
const IconAsset& kBluetoothConnected = asset("Bluetooth Connected");
const IconAsset& kWifiStrong = asset("WiFi Strong");
const IconAsset& kWifiMedium = asset("WiFi Medium");
const IconAsset& kWifiWeak = asset("WiFi Weak");
const IconAsset& kWifiDisconnect = asset("WiFi Disconnect");
const IconAsset& kCpu = asset("CPU");
const IconAsset& kRamUsage = asset("RAM Usage");
const IconAsset& kPowerDraw = asset("Power Draw");

}  // namespace assets
