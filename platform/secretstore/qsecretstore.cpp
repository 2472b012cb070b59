/*
 * Encrypts short secrets with AES-256-GCM through OpenSSL, using one 32-byte key per user kept in
 * a file under the configuration folder. protect and reveal both call loadOrCreateKey. It creates
 * the key file on first use through publishNewKey and then always reads the file back, so
 * concurrent first uses end up sharing whichever key was linked first. A stored value is the
 * prefix followed by Base64 of nonce, cipher text and tag. reveal splits it by the fixed nonce and
 * tag sizes and lets the GCM tag check reject damaged text or a wrong key.
 */
#include "qsecretstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

constexpr int keySize = 32;
// 12 bytes is the nonce length GCM takes without extra setup, and 16 bytes is the full tag length.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

bool writeAll(int fd, const QByteArray &data)
{
    qint64 done = 0;
    while (done < data.size()) {
        // write may store fewer bytes than asked, so the loop continues from where it stopped; an
        // error or a zero-byte write gives false.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Publishes a fresh key under `path` without ever showing a half-written
// file: the key goes to a private temporary file that is then hard-linked
// into place. link() fails when another process got there first, and then
// that process's key is the one everybody uses.
void publishNewKey(const QString &path)
{
    QByteArray key(keySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), keySize) != 1)
        return;
    // The process id in the temporary name keeps processes that create a key at the same moment
    // out of each other's temporary file.
    const QByteArray temp = QFile::encodeName(path + QStringLiteral(".%1.tmp").arg(::getpid()));
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // fsync runs before link so the key bytes are on disk before the file appears under its final
    // name.
    const bool written = writeAll(fd, key) && ::fsync(fd) == 0;
    ::close(fd);
    // The temporary name is removed in every case; after a successful link the key stays reachable
    // under the final path.
    if (written)
        ::link(temp.constData(), QFile::encodeName(path).constData());
    ::unlink(temp.constData());
}

} // namespace

const QString QSecretStore::prefix = QStringLiteral("protected:");

QString QSecretStore::keyFilePath()
{
    // Without a home there is no private place for the key: never fall back
    // to the working folder.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    return QDir(config).filePath(QStringLiteral("Quorvia/nordel-secret.key"));
}

QByteArray QSecretStore::loadOrCreateKey()
{
    const QString path = keyFilePath();
    if (path.isEmpty())
        return {};
    // The folder is created and restricted to its owner only when the key file is missing; an
    // existing key is read as it is.
    if (!QFileInfo::exists(path)) {
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        publishNewKey(path);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads one byte more than the key size, so a longer file is rejected just like a shorter one.
    const QByteArray key = file.read(keySize + 1);
    return key.size() == keySize ? key : QByteArray();
}

bool QSecretStore::isProtected(const QString &stored)
{
    return stored.startsWith(prefix);
}

bool QSecretStore::protect(const QString &plain, QString *stored)
{
    // An empty secret needs no key, so it succeeds even when no key can be made.
    if (plain.isEmpty()) {
        *stored = QString();
        return true;
    }
    const QByteArray key = loadOrCreateKey();
    if (key.isEmpty())
        return false;

    const QByteArray clear = plain.toUtf8();
    QByteArray nonce(nonceSize, '\0');
    QByteArray cipher(clear.size(), '\0');
    QByteArray tag(tagSize, '\0');
    auto *n = reinterpret_cast<unsigned char *>(nonce.data());
    // A fresh random nonce on every call means protecting the same text twice gives different
    // stored values.
    if (RAND_bytes(n, nonceSize) != 1)
        return false;

    CipherContext ctx = newContext();
    int len = 0;
    int tail = 0;
    // GCM works as a stream mode, so the cipher text is as long as the clear text and Final adds
    // no bytes. The tag can only be fetched after Final.
    const bool ok = ctx
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()), n) == 1
        && EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char *>(clear.constData()),
                             clear.size()) == 1
        && EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + len,
                               &tail) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag.data()) == 1;
    if (!ok)
        return false;
    *stored = prefix + QString::fromLatin1((nonce + cipher + tag).toBase64());
    return true;
}

QString QSecretStore::reveal(const QString &stored, bool *ok)
{
    // Plain values succeed unchanged, so ok is set to true first and only failures below overwrite
    // it.
    if (ok)
        *ok = true;
    if (!isProtected(stored))
        return stored;

    const QByteArray packed = QByteArray::fromBase64(stored.mid(prefix.size()).toLatin1());
    // When no key file exists yet, this call creates a fresh key, and the tag check below then
    // fails for any value protected with an earlier key.
    const QByteArray key = loadOrCreateKey();
    // Example: a 30-byte packed value leaves 30 - 12 - 16 = 2 cipher bytes. Anything shorter than
    // 28 bytes cannot hold a nonce and a tag and fails.
    const int cipherSize = packed.size() - nonceSize - tagSize;
    if (key.isEmpty() || cipherSize < 0) {
        if (ok)
            *ok = false;
        return QString();
    }
    const QByteArray nonce = packed.left(nonceSize);
    const QByteArray cipher = packed.mid(nonceSize, cipherSize);
    QByteArray tag = packed.right(tagSize);
    QByteArray clear(cipherSize, '\0');

    CipherContext ctx = newContext();
    int len = 0;
    int tail = 0;
    // The expected tag must be set before DecryptFinal, which is where GCM verifies it; on a
    // mismatch Final fails and no text is returned.
    const bool opened = ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(clear.data()), &len,
                             reinterpret_cast<const unsigned char *>(cipher.constData()),
                             cipher.size()) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(clear.data()) + len,
                               &tail) == 1;
    if (!opened) {
        if (ok)
            *ok = false;
        return QString();
    }
    return QString::fromUtf8(clear);
}
