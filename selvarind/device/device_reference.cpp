/*
 * Returns the JSON name of a device enum value, as json::enum_name finds it for that enum type.
 */
#include "selvarind/device/device_reference.hpp"

namespace selvarind::device {

std::string_view name(Platform platform) { return json::enum_name(platform); }
std::string_view name(DeviceCapability capability) { return json::enum_name(capability); }
std::string_view name(TrustState state) { return json::enum_name(state); }

}  // namespace selvarind::device
