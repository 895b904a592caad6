// zvctl info: the box's device-information document and the streams its tables offer.
#include <cjson/cJSON.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Commands.h"
#include "Report.h"
#include "SessionOpener.h"
#include "StreamCatalog.h"

namespace zvctl {

namespace {

// Lets JsonPtr free a parsed document with cJSON_Delete unless the document is handed over.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// A value of the document's "ExtensionInfo" object, or of the top level.
std::string field(const cJSON* doc, const char* key) {
    // ExtensionInfo is searched first; when that object is missing the item is null, and the key
    // is then tried at the top level.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(doc, "ExtensionInfo"), key);
    if (!cJSON_IsString(item)) item = cJSON_GetObjectItemCaseSensitive(doc, key);
    // Missing values and values that are not strings print as "unknown".
    return cJSON_IsString(item) ? item->valuestring : "unknown";
}

void printPlain(const cJSON* doc, const StreamCatalog& catalog, const std::string& address) {
    std::printf("model:            %s\n", field(doc, "ProductModel").c_str());
    std::printf("serial:           %s\n", field(doc, "SubDeviceSN").c_str());
    std::printf("camera firmware:  %s\n", field(doc, "SubFwVer").c_str());
    std::printf("box firmware:     %s\n", field(doc, "VazaRedovoFwVer").c_str());
    std::printf("camera pid:       %s\n", field(doc, "SubDevicePid").c_str());
    std::printf("usb mode:         %s\n", field(doc, "SubDeviceConnectionType").c_str());
    std::printf("wi-fi name:       %s\n", field(doc, "VazaRedovoSSID").c_str());
    // The document carries no battery level, so this line points to another command instead.
    std::printf("battery:          unknown here (zvctl watch %s shows it)\n", address.c_str());
    std::printf("high-freq port:   %d\n", catalog.highfreqPort());
    for (const ImuEntry& imu : catalog.imu()) {
        // Sensor type 4 is labelled accelerometer, and every other type gyroscope.
        std::printf("%-17s range %u, rate %u\n", imu.sensorType == 4 ? "accelerometer:" : "gyroscope:", imu.range,
                    imu.rate);
    }
    std::printf("streams (%zu):\n", catalog.listed().size());
    for (const StreamEntry& s : catalog.listed()) std::printf("  %s\n", s.url(address).c_str());
}

void printJson(JsonPtr doc, const StreamCatalog& catalog, const std::string& address) {
    cJSON* root = cJSON_CreateObject();
    // release hands the document to root, so it is freed once along with root and not again by
    // JsonPtr.
    cJSON_AddItemToObject(root, "device", doc.release());
    cJSON_AddNumberToObject(root, "highfreqPort", catalog.highfreqPort());
    cJSON* streams = cJSON_AddArrayToObject(root, "streams");
    for (const StreamEntry& s : catalog.listed()) {
        cJSON_AddItemToArray(streams, cJSON_CreateString(s.url(address).c_str()));
    }
    Report::printJson(root);
}

}  // namespace

int runInfo(const CliArgs& args) {
    long port = zvclient::BoxSession::kControlPort;
    if (!args.number("-p", 1, 65535, port) || args.positional().size() > 1) {
        return Report::usage("info", "expected [HOST] [-p PORT]");
    }
    zvclient::BoxSession box;
    const std::string host = args.positional().empty() ? "127.0.0.1" : args.positional()[0];
    // open reports its own failure and returns the exit code to pass on.
    if (const int rc = SessionOpener::open(box, host, static_cast<int>(port)); rc != kExitOk) return rc;
    const auto text = box.deviceInfo();
    if (!text) return Report::error(kExitNothing, box.problem("the device information (4041)"));
    JsonPtr doc(cJSON_Parse(text->c_str()));
    // The first 60 characters of the answer are shown so the user can see what came back.
    if (!doc) return Report::error(kExitNothing, "the box's device information is not JSON: " + text->substr(0, 60));
    StreamCatalog catalog;
    // Unlike monitor, info needs the tables and fails without them.
    if (std::string problem; !catalog.read(box, problem)) return Report::error(kExitNothing, problem);
    if (args.json()) {
        printJson(std::move(doc), catalog, box.address());
    } else {
        printPlain(doc.get(), catalog, box.address());
    }
    return kExitOk;
}

}  // namespace zvctl
