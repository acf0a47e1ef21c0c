/*
 * The constructor makes certificates with openssl and then enters a private mount namespace,
 * stopping at the first failure. That failure's message is kept in problem, and an empty problem
 * means ready. makeCertificates writes an extension file, makes a self-signed authority, makes a
 * server key and request, and signs the request. enterPrivateNamespace writes a hosts file and a
 * certs folder into the temporary folder and binds them over the system paths. serverIdentity only
 * names files in that folder.
 */
#include "tests/support/HttpsTestHosts.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace vorn::test
{
namespace
{
    /** Runs openssl with `args`; an explanation when it fails. */
    juce::String runOpenssl (juce::StringArray args)
    {
        // openssl is put first, so args[1] in the failure message is the subcommand, such as req
        // or x509.
        args.insert (0, "openssl");
        juce::ChildProcess process;

        if (! process.start (args))
            return "the openssl tool cannot be started (Debian package openssl)";

        const auto output = process.readAllProcessOutput();

        // A run longer than 30 seconds, or a nonzero exit code, is reported together with the
        // tool's output.
        if (! process.waitForProcessToFinish (30000) || process.getExitCode() != 0)
            return "openssl " + args[1] + " failed: " + output;

        return {};
    }

    juce::String systemError() { return juce::String (std::strerror (errno)); }

    juce::String bindOver (const juce::File& source, const char* target)
    {
        // A bind mount places the source over an existing target, so the target path must already
        // exist.
        if (::mount (source.getFullPathName().toRawUTF8(), target, nullptr, MS_BIND, nullptr) != 0)
            return juce::String ("cannot bind a file over ") + target + ": " + systemError();

        return {};
    }
} // namespace

HttpsTestHosts::HttpsTestHosts (const juce::StringArray& hostNames)
{
    problem = makeCertificates (hostNames);

    // The namespace is entered only after the certificates exist, so an openssl failure leaves the
    // thread's mounts untouched.
    if (problem.isEmpty())
        problem = enterPrivateNamespace (hostNames);
}

TlsIdentity HttpsTestHosts::serverIdentity() const
{
    return { folder.child ("server.crt").getFullPathName().toStdString(), folder.child ("server.key").getFullPathName().toStdString() };
}

juce::String HttpsTestHosts::makeCertificates (const juce::StringArray& hostNames) const
{
    const auto path = [this] (const char* name)
    { return folder.child (name).getFullPathName(); };

    juce::StringArray altNames;
    for (const auto& host : hostNames)
        altNames.add ("DNS:" + host);

    // Each host becomes a DNS entry. For example, a.test and b.test give
    // subjectAltName=DNS:a.test,DNS:b.test. The steps below must run in order, because signing
    // reads ca.crt, ca.key, server.csr and this file.
    if (! folder.child ("server.ext").replaceWithText ("subjectAltName=" + altNames.joinIntoString (",") + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"))
        return "cannot write into the temporary folder";

    // Elliptic-curve keys: made in milliseconds.
    for (const auto& step : { juce::StringArray { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=Brindlewave test authority", "-keyout", path ("ca.key"), "-out", path ("ca.crt") },
                              juce::StringArray { "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=" + hostNames[0], "-keyout", path ("server.key"), "-out", path ("server.csr") },
                              juce::StringArray { "x509", "-req", "-in", path ("server.csr"), "-CA", path ("ca.crt"), "-CAkey", path ("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path ("server.ext"), "-out", path ("server.crt") } })
        if (const auto failure = runOpenssl (step); failure.isNotEmpty())
            return failure;

    return {};
}

juce::String HttpsTestHosts::enterPrivateNamespace (const juce::StringArray& hostNames) const
{
    const auto hosts = folder.child ("hosts");
    const auto certs = folder.child ("certs");

    // Both localhost lines are kept and every given name maps to 127.0.0.1. The authority is
    // copied twice, as the bundle file ca-certificates.crt and as a separate PEM, so it is the
    // only trusted certificate.
    if (! hosts.replaceWithText ("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " + hostNames.joinIntoString (" ") + "\n")
        || ! certs.createDirectory()
        || ! authorityCertificate().copyFileTo (certs.getChildFile ("ca-certificates.crt"))
        || ! authorityCertificate().copyFileTo (certs.getChildFile ("brindlewave-test-authority.pem")))
        return "cannot write into the temporary folder";

    // CLONE_NEWNS changes only the calling thread's mount namespace; threads and programs it
    // starts afterwards inherit it.
    if (::unshare (CLONE_NEWNS) != 0)
        return juce::String ("no private mount namespace for the test (unshare: ") + systemError() + "); it needs root";

    // Nothing mounted from here on may show outside.
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return juce::String ("cannot make the mounts private: ") + systemError();

    // /etc/hosts is bound first. If the certs bind then fails, the hosts bind stays in place
    // inside the namespace.
    if (const auto failure = bindOver (hosts, "/etc/hosts"); failure.isNotEmpty())
        return failure;

    // Binding a directory replaces the whole view of /etc/ssl/certs inside the namespace.
    return bindOver (certs, "/etc/ssl/certs");
}
} // namespace vorn::test
