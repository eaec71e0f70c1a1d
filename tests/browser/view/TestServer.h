#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

// A small HTTPS server on a loopback address for the browser's end-to-end tests. Every host
// name the browser asks for is sent here by the engine's host-resolver rules; a test key made
// when the test runs is trusted by its public-key hash, in the test process only.
class TestServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QByteArray host;
        QByteArray path; // with the query
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    struct Reply {
        int status = 200;
        QByteArray type = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool never = false; // accept the request and never answer
    };

    using Route = std::function<Reply(const Request&)>;

    TestServer();
    ~TestServer() override;

    // Makes the key and certificate and listens on a free loopback address at port 443.
    // False (and `error` says why) when that is not possible here.
    bool start();
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // The engine flags that send every host here and trust the test key.
    QByteArray chromiumFlags() const;

    // Answers for "host + path" (path without the query); anything else is 404.
    void route(const QString& hostAndPath, Route route);
    void page(const QString& hostAndPath, const QByteArray& html);

    // Forgets every route and request (the key and the address stay: the engine of the process
    // was started trusting them).
    void reset();

    const QList<Request>& requests() const { return m_requests; }
    int count(const QString& hostAndPath) const;

private:
    void serve(QSslSocket* socket);

    std::unique_ptr<QSslServer> m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_address;
    QString m_error;
    QMap<QString, Route> m_routes;
    QList<Request> m_requests;
    QMap<QSslSocket*, QByteArray> m_buffers;
};
