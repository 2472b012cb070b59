#ifndef QSECRETSTORE_H
#define QSECRETSTORE_H

#include <QByteArray>
#include <QString>

// Protects short secrets (passwords, tokens) for storage in a text file.
//
// A protected value is the prefix "protected:" followed by the Base64 form of
// nonce, AES-256-GCM cipher text and tag. The key is 32 random bytes in a
// file that only the current user may read, under the user's configuration
// folder; it is created on first use. A stored value without the prefix is a
// legacy plain value and is returned as it is, so older files stay readable.
// An empty secret is stored empty: there is nothing to hide in it.
class QSecretStore
{
public:
    static const QString prefix;

    // True when the stored value carries the protection prefix.
    static bool isProtected(const QString &stored);

    // Protects a secret for storage. False when no key could be read or
    // created; the secret must then not be stored at all.
    static bool protect(const QString &plain, QString *stored);

    // The clear text of a stored value. A protected value that cannot be
    // opened (other user's key, damaged text) gives an empty text and false.
    static QString reveal(const QString &stored, bool *ok = nullptr);

    // Where the key lives: "Quorvia/nordel-secret.key" under the user's
    // configuration folder ($XDG_CONFIG_HOME or ~/.config); empty when the
    // user has no such folder.
    static QString keyFilePath();

private:
    static QByteArray loadOrCreateKey();
};

#endif // QSECRETSTORE_H
