#pragma once

#include "tests/support/LoopbackServer.h"
#include "tests/support/TempFolder.h"

namespace vorn::test
{
/** HTTPS under real host names, served from 127.0.0.1, for this process alone.

    Makes a throwaway certificate authority and a server certificate that it signs for `hostNames`
    (with the openssl tool), then gives the calling thread, and every thread and program it starts
    from then on, a private mount namespace in which /etc/hosts sends those names to 127.0.0.1 and
    /etc/ssl/certs holds that authority alone. libcurl (and the curl tool) then reach a LoopbackServer
    with serverIdentity() under those names, certificate checks included. Nothing changes outside.

    Needs root, which CI has; where a namespace or openssl is not available, whyNotReady() tells why,
    for a test to skip with. Create it on the main thread before starting other threads.
*/
class HttpsTestHosts
{
public:
    explicit HttpsTestHosts (const juce::StringArray& hostNames);

    HttpsTestHosts (const HttpsTestHosts&) = delete;
    HttpsTestHosts& operator= (const HttpsTestHosts&) = delete;

    bool isReady() const { return problem.isEmpty(); }
    const juce::String& whyNotReady() const { return problem; }

    /** The certificate and key of a server for every one of the host names. */
    TlsIdentity serverIdentity() const;

    /** The authority's certificate (PEM), the only one trusted inside. */
    juce::File authorityCertificate() const { return folder.child ("ca.crt"); }

private:
    juce::String makeCertificates (const juce::StringArray& hostNames) const;
    juce::String enterPrivateNamespace (const juce::StringArray& hostNames) const;

    TempFolder folder;
    juce::String problem;
};
} // namespace vorn::test
