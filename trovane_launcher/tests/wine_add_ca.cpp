// Adds the test CA (a PEM file) to the current user's trusted root store, so
// that the Windows build's HTTPS tests trust the Linux-side test server. For
// test prefixes only.

#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Decodes the PEM file to DER and puts the certificate in the store, each step running only if the
// one before it worked. The exit code tells the caller the result: 2 for wrong usage, 1 when
// reading, opening or adding fails, 0 once the certificate is in.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_wine_add_ca CA.pem\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    // A file that cannot be opened leaves the string empty, so it ends here too. This call only
    // asks for the decoded length.
    if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read a certificate from %s\n", argv[1]);
        return 1;
    }
    std::vector<BYTE> der(size);
    CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                         nullptr, nullptr);
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) {
        std::fprintf(stderr, "cannot open the user's root store (error %lu)\n", GetLastError());
        return 1;
    }
    // Replacing lets a second run with the same CA succeed.
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    // Read before the store is closed, since that call may change it.
    DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "cannot add the certificate (error %lu)\n", error);
        return 1;
    }
    return 0;
}
