/*
 * Turns the engine's failure reports into WebError values. A load failure is sorted by the
 * engine's error domain first, and only what is neither a certificate nor an HTTP status failure
 * goes through the number table. A certificate failure is described separately by forCertificate,
 * whose result can be handed back to forLoad as the fuller answer. The functions share only the
 * constant table, so they may be called in any order.
 */
#include "shell/qt/web/WebEngineErrors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSslCertificate>
#include <QUrl>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>

#include "shell/qt/web/EngineUrls.h"

namespace md {

namespace {

// How engine load errors read as the platform's network errors.
struct NetErrorMapping {
    int netError;
    int code;
};
// Each engine code has one row, so row order does not matter. A second row for the same code would
// override the first, because the lookup runs to the end.
constexpr NetErrorMapping kNetErrors[] = {
    {-3, UrlError::kCancelled},                 // ERR_ABORTED
    {-7, UrlError::kTimedOut},                  // ERR_TIMED_OUT
    {-100, UrlError::kNetworkConnectionLost},   // ERR_CONNECTION_CLOSED
    {-101, UrlError::kNetworkConnectionLost},   // ERR_CONNECTION_RESET
    {-102, UrlError::kCannotConnectToHost},     // ERR_CONNECTION_REFUSED
    {-104, UrlError::kCannotConnectToHost},     // ERR_CONNECTION_FAILED
    {-105, UrlError::kCannotFindHost},          // ERR_NAME_NOT_RESOLVED
    {-106, UrlError::kCannotConnectToHost},     // ERR_INTERNET_DISCONNECTED
    {-109, UrlError::kCannotConnectToHost},     // ERR_ADDRESS_UNREACHABLE
    {-118, UrlError::kTimedOut},                // ERR_CONNECTION_TIMED_OUT
    {-137, UrlError::kCannotFindHost},          // ERR_NAME_RESOLUTION_FAILED
    {-300, UrlError::kBadURL},                  // ERR_INVALID_URL
    {-301, UrlError::kUnsupportedURL},          // ERR_DISALLOWED_URL_SCHEME
    {-302, UrlError::kUnsupportedURL},          // ERR_UNKNOWN_URL_SCHEME
    {-310, UrlError::kHTTPTooManyRedirects},    // ERR_TOO_MANY_REDIRECTS
    {-312, UrlError::kCannotConnectToHost},     // ERR_UNSAFE_PORT
    {-324, UrlError::kBadServerResponse},       // ERR_EMPTY_RESPONSE
    {-6, UrlError::kFileDoesNotExist},          // ERR_FILE_NOT_FOUND
    {-10, UrlError::kNoPermissionsToReadFile},  // ERR_ACCESS_DENIED
};

}  // namespace

WebError WebEngineErrors::forLoad(const QWebEngineLoadingInfo& info,
                                  const std::optional<WebError>& certificateFailure) {
    WebError error;
    error.domain = WebError::Domain::Network;
    error.failingUrl = encodedUrl(info.url());
    error.description = info.errorString().toStdString();
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        // Replaces the whole error, so the URL and description filled in above from the loading
        // report are dropped too.
        if (certificateFailure) return *certificateFailure;
        error.code = UrlError::kServerCertificateUntrusted;
        return error;
    }
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // The status number is not consulted: every failure in this domain gets this code.
        error.code = UrlError::kUserCancelledAuthentication;
        return error;
    }
    // Stays for codes the table does not list; -105, for example, becomes kCannotFindHost.
    error.code = UrlError::kUnknown;
    for (const auto& mapping : kNetErrors) {
        if (mapping.netError == info.errorCode()) error.code = mapping.code;
    }
    return error;
}

namespace {

// Dates for reading, in one zone whatever the machine's.
QString readableDate(const QDateTime& date) {
    // 01:30 in a zone two hours ahead of UTC reads as 23:30 of the day before. The inner quotes
    // keep UTC as literal text in the format.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

}  // namespace

WebError WebEngineErrors::forCertificate(const QWebEngineCertificateError& certificateError) {
    WebError error;
    error.domain = WebError::Domain::Network;
    error.code = UrlError::kServerCertificateUntrusted;
    error.failingUrl = encodedUrl(certificateError.url());
    error.description = UrlError::describe(error.code, certificateError.url().host().toStdString());
    error.overridable = certificateError.isOverridable();
    ServerCertificate certificate;
    certificate.reason = certificateError.description().toStdString();
    const QList<QSslCertificate> chain = certificateError.certificateChain();
    // With an empty chain the certificate is still attached below, carrying only the engine's
    // reason. Otherwise the server's own certificate comes first in the chain.
    if (!chain.isEmpty()) {
        const QSslCertificate& leaf = chain.front();
        certificate.subject = leaf.subjectDisplayName().toStdString();
        certificate.issuer = leaf.issuerDisplayName().toStdString();
        certificate.validFrom = readableDate(leaf.effectiveDate()).toStdString();
        certificate.validUntil = readableDate(leaf.expiryDate()).toStdString();
        // The 32 digest bytes become 95 characters, pairs of hex digits joined by colons: bytes 0a
        // ff read "0A:FF".
        certificate.sha256Fingerprint =
            leaf.digest(QCryptographicHash::Sha256).toHex(':').toUpper().toStdString();
    }
    error.certificate = std::move(certificate);
    return error;
}

// Gives the same domain and code as an engine abort (-3) in forLoad, so both read alike except for
// the description.
WebError WebEngineErrors::cancelled(const QUrl& url) {
    return WebError{WebError::Domain::Network, UrlError::kCancelled, "cancelled", encodedUrl(url)};
}

// Uses the WebEngine domain, unlike the other errors built here, so the code must be read together
// with its domain.
WebError WebEngineErrors::contentNotShown(const QUrl& url) {
    return WebError{WebError::Domain::WebEngine, WebError::kFrameLoadInterrupted,
                    "Frame load interrupted", encodedUrl(url)};
}

}  // namespace md
