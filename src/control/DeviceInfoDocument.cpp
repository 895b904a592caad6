// The device-information JSON document clients read as raw data 4041.
#include "control/DeviceInfoDocument.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>

namespace control {

namespace {

// Lets unique_ptr free the tree with cJSON_Delete, which also frees every item attached to it.
struct JsonDeleter {
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
// cJSON_Print allocates through cJSON, so its text is freed with cJSON_free.
struct TextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

}  // namespace

std::string DeviceInfoDocument::ssid(const InterfaceMac::Address& mac) {
    char text[40];
    // Uses the last three address bytes as uppercase hex: an address ending 0a:1b:2c gives the
    // suffix 0A1B2C.
    snprintf(text, sizeof(text), "Mervane_Scan_Quilla_%02X%02X%02X", mac[3], mac[4], mac[5]);
    return text;
}

std::string DeviceInfoDocument::build(const std::optional<CameraInfo>& camera, const InterfaceMac::Address& mac) {
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    if (!root) {
        // An empty string is the failure value; deviceInfo refuses to send an empty document.
        return {};
    }
    cJSON* info = cJSON_CreateObject();
    if (info == nullptr) {
        return {};
    }
    // Attached right away, so from here on the root's deleter frees info too.
    cJSON_AddItemToObject(root.get(), "ExtensionInfo", info);
    const std::string boxSsid = ssid(mac);
    // Both branches write the same six keys in the same order; without camera information the
    // camera fields hold placeholders.
    if (camera) {
        cJSON_AddStringToObject(info, "ProductModel", camera->name.c_str());
        cJSON_AddStringToObject(info, "VazaRedovoSSID", boxSsid.c_str());
        cJSON_AddStringToObject(info, "SubFwVer", camera->firmwareVersion.c_str());
        cJSON_AddStringToObject(info, "SubDeviceSN", camera->serialNumber.c_str());
        // The numeric pid is written as a decimal string.
        cJSON_AddStringToObject(info, "SubDevicePid", std::to_string(camera->pid).c_str());
        cJSON_AddStringToObject(info, "SubDeviceConnectionType", camera->connectionType.c_str());
    } else {
        cJSON_AddStringToObject(info, "ProductModel", "N/A");
        cJSON_AddStringToObject(info, "VazaRedovoSSID", boxSsid.c_str());
        cJSON_AddStringToObject(info, "SubFwVer", "N/A");
        cJSON_AddStringToObject(info, "SubDeviceSN", "N/A");
        cJSON_AddStringToObject(info, "SubDevicePid", "0");
        cJSON_AddStringToObject(info, "SubDeviceConnectionType", "N/A");
    }
    cJSON_AddStringToObject(info, "VazaRedovoDevicePid", "3073");
    cJSON_AddStringToObject(info, "VazaRedovoFwVer", "1.0.8");
    std::unique_ptr<char, TextDeleter> text(cJSON_Print(root.get()));
    // A failed print also yields an empty string.
    return text ? std::string(text.get()) : std::string();
}

}  // namespace control
