#pragma once

#include <string>

/// The bar's SVG icons. Each constant is the asset's full path; the statistics
/// name the icon to show by the very same value, and the bar finds the texture
/// it loaded at start-up by it.
namespace assets {

using IconAsset = std::string;

// References to strings that are never destroyed: the runtime's worker
// thread is never joined and may still copy an asset name (a statistics
// sample) while the process exits and runs the static destructors.

/// The folder the icons were installed to, fixed when the program is built.
extern const std::string& ASSETS_DIR;

extern const IconAsset& kWifiConnecting;
extern const IconAsset& kBattery3Bars;
extern const IconAsset& kBattery2Bars;
extern const IconAsset& kBattery1Bar;
extern const IconAsset& kAcPower;
extern const IconAsset& kBluetoothOff;
extern const IconAsset& kBluetooth;
extern const IconAsset& kBluetoothConnected;
extern const IconAsset& kWifiStrong;
extern const IconAsset& kWifiMedium;
extern const IconAsset& kWifiWeak;
extern const IconAsset& kWifiDisconnect;
extern const IconAsset& kCpu;
extern const IconAsset& kRamUsage;
extern const IconAsset& kPowerDraw;

}  // namespace assets
