// The weak Wi-Fi link of the weak-link benchmark: two network namespaces joined by a veth pair, the
// server-to-client direction shaped with tc; both namespaces go away with the object.
#pragma once

#include <string>
#include <vector>

// What the server-to-client direction of the link looks like.
struct LinkShape {
    double mbit = 0;         // rate of the box's radio
    double lossPercent = 0;  // packets lost in the air, at random
};

class WeakLinkNetwork {
public:
    static constexpr const char* kServerAddress = "10.77.0.1";
    static constexpr const char* kClientAddress = "10.77.0.2";

    // The paths of ip and tc, "" when not found.
    static std::string ipPath();
    static std::string tcPath();
    // Deletes the namespaces of earlier runs of this program whose process is gone (a run that was
    // killed could not clean up after itself).
    static void removeStale();

    WeakLinkNetwork() = default;
    // Deletes the namespaces it created; the veth pair goes with them.
    ~WeakLinkNetwork();
    WeakLinkNetwork(const WeakLinkNetwork&) = delete;
    WeakLinkNetwork& operator=(const WeakLinkNetwork&) = delete;

    // Creates the namespaces and the link, unshaped. False with a one-line reason on failure (what
    // was created is still removed by the destructor).
    bool create(std::string& error);
    // Replaces the shaping of the server-to-client direction.
    bool shape(const LinkShape& link, std::string& error);

    const std::string& serverNamespace() const { return mServerName; }
    // Open descriptors of the namespaces, for setns.
    int serverFd() const { return mServerFd; }
    int clientFd() const { return mClientFd; }

private:
    bool run(const std::vector<std::string>& args, std::string& error);

    std::string mServerName;
    std::string mClientName;
    bool mServerCreated = false;
    bool mClientCreated = false;
    int mServerFd = -1;
    int mClientFd = -1;
};

// A socket of the given type (SOCK_STREAM, SOCK_DGRAM) created inside the namespace nsFd; the
// calling thread stays in its own namespace. -1 on failure.
int socketInNamespace(int nsFd, int type);
