/*
 * Serves made-up web pages over HTTPS on a loopback address, so that Chromium can open real host
 * names without the network. start() makes a short-lived certificate and listens; chromiumFlags()
 * then gives the switches that send host names to this address and accept its key, so it is of use
 * only after start() has succeeded. Each request is gathered in a buffer per socket, recorded, and
 * answered by the handler registered for its host and path.
 */
#include "TestServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Used for both routing and counting, so /watch?v=1 and /watch?v=2 share one route and one count.
QByteArray withoutQuery(const QByteArray& path)
{
    const qsizetype question = path.indexOf('?');
    return question < 0 ? path : path.left(question);
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

TestServer::TestServer() = default;
TestServer::~TestServer()
{
    // The server's sockets go with it and report that to this object: while it is whole.
    m_server.reset();
}

// Forgets routes and requests but keeps the server and its address, so flags already given to the
// engine stay right.
void TestServer::reset()
{
    m_routes.clear();
    m_requests.clear();
}

// Calling it again while the server runs changes nothing. On failure it returns false with the
// cause in m_error.
bool TestServer::start()
{
    if (m_server)
        return true;
    const QString openssl = QStandardPaths::findExecutable(u"openssl"_s);
    if (openssl.isEmpty()) {
        m_error = u"openssl is not installed"_s;
        return false;
    }
    // The directory is deleted on return, so both files are read into members before that.
    QTemporaryDir dir;
    QProcess make;
    make.start(openssl, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                         u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s, u"-days"_s, u"2"_s,
                         u"-subj"_s, u"/CN=ostrel-test"_s, u"-keyout"_s, dir.filePath(u"key.pem"_s),
                         u"-out"_s, dir.filePath(u"cert.pem"_s)});
    if (!make.waitForFinished(20000) || make.exitCode() != 0) {
        m_error = u"openssl could not make the test key"_s;
        return false;
    }
    QFile certFile(dir.filePath(u"cert.pem"_s));
    QFile keyFile(dir.filePath(u"key.pem"_s));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        m_error = u"the test key is not readable"_s;
        return false;
    }
    m_certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
    // The algorithm has to match the ec key requested above, or the key comes out null.
    m_key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull()) {
        m_error = u"the test key did not load"_s;
        return false;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);

    // Test programs run side by side: each takes a loopback address of its own.
    const quint32 base = (127u << 24) | (77u << 16);
    const quint32 start = static_cast<quint32>(QCoreApplication::applicationPid() % 60000) + 1;
    for (quint32 i = 0; i < 64; ++i) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(configuration);
        const QHostAddress address(base + (start + i) % 65000 + 1);
        if (!server->listen(address, 443))
            continue;
        // One signal may stand for several waiting sockets, hence the loop. It runs from the event
        // loop, after m_server has been set below.
        connect(server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (m_server->hasPendingConnections()) {
                auto* socket = static_cast<QSslSocket*>(m_server->nextPendingConnection());
                connect(socket, &QIODevice::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
                // Without this a later socket at the same memory address would inherit old bytes.
                connect(socket, &QObject::destroyed, this, [this, socket] { m_buffers.remove(socket); });
            }
        });
        m_server = std::move(server);
        m_address = address.toString();
        return true;
    }
    m_error = u"no loopback address at port 443 could be bound (not root?)"_s;
    return false;
}

QByteArray TestServer::chromiumFlags() const
{
    // Chromium identifies the accepted key by the Base64 form of the SHA-256 hash of its public
    // key.
    const QByteArray pin =
        QCryptographicHash::hash(m_certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
    return "--host-resolver-rules=\"MAP * " + m_address.toLatin1() + ", EXCLUDE localhost\""
        + " --ignore-certificate-errors-spki-list=" + pin;
}

void TestServer::route(const QString& hostAndPath, Route route)
{
    m_routes.insert(hostAndPath, std::move(route));
}

void TestServer::page(const QString& hostAndPath, const QByteArray& html)
{
    route(hostAndPath, [html](const Request&) {
        Reply reply;
        reply.body = html;
        return reply;
    });
}

// Requests are recorded before their route is looked up, so those answered with 404 or never
// answered count too.
int TestServer::count(const QString& hostAndPath) const
{
    int n = 0;
    for (const Request& request : m_requests) {
        const QByteArray path = withoutQuery(request.path);
        if (QString::fromLatin1(request.host + path) == hostAndPath)
            ++n;
    }
    return n;
}

// Runs each time bytes arrive and returns early until the headers and the whole body are there.
void TestServer::serve(QSslSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Trimming removes the carriage return that splitting at the line feed leaves behind.
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // With headers ending at 100 and a body of 20 bytes, it waits for 124.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    request.host = request.headers.value("host");
    m_requests.append(request);

    const QString key = QString::fromLatin1(request.host + withoutQuery(request.path));
    Reply reply;
    if (const auto found = m_routes.constFind(key); found != m_routes.constEnd())
        reply = (*found)(request);
    else
        reply = Reply{404, "text/html", "<html><body>missing</body></html>", {}, false};
    // The socket stays open without an answer, so the client sees a load that hangs.
    if (reply.never)
        return;

    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    out += "Content-Type: " + reply.type + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& header : reply.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n" + reply.body;
    socket->write(out);
    // Qt sends what is still waiting to be written before it closes; the disconnect then deletes
    // the socket and its buffer.
    socket->disconnectFromHost();
}
