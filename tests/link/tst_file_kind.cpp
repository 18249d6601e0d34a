// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

// What a path is, with and without following links, and its words in the messages: the setup
// file's "holds a folder of that name", the port's "is not a serial port".

#include "link/file_kind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

// Makes one kind of file system entry per row in a fresh temporary folder, then asks for its kind
// twice, once as the entry itself and once through links, and checks the wording of the second
// answer. Qt Test runs kinds() once for each row that kinds_data() adds. Both enums are registered
// as metatypes because the table's columns hold their values as QVariant.
Q_DECLARE_METATYPE(FileKind)

namespace {

enum class Entry { Nothing, File, Folder, Fifo, Socket, LinkToFolder, LinkToNull, Dangling, Loop };

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestFileKind : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<FileKind>("itself"); // links not followed
        QTest::addColumn<FileKind>("followed");
        QTest::addColumn<QString>("words"); // of the followed kind

        using K = FileKind;
        QTest::newRow("nothing") << Entry::Nothing << K::None << K::None << "nothing";
        QTest::newRow("file") << Entry::File << K::File << K::File << "a file";
        QTest::newRow("folder") << Entry::Folder << K::Folder << K::Folder << "a folder";
        QTest::newRow("fifo") << Entry::Fifo << K::NamedPipe << K::NamedPipe
                              << "a named pipe (FIFO)";
        QTest::newRow("socket") << Entry::Socket << K::Socket << K::Socket << "a socket";
        QTest::newRow("link to a folder")
            << Entry::LinkToFolder << K::Link << K::Folder << "a folder";
        QTest::newRow("link to /dev/null")
            << Entry::LinkToNull << K::Link << K::Device << "a device";
        // Only the pair of answers tells a broken link from an empty path: both rows give None
        // when followed, but here the entry itself is a Link.
        QTest::newRow("dangling link") << Entry::Dangling << K::Link << K::None << "nothing";
        QTest::newRow("link loop")
            << Entry::Loop << K::Link << K::LinkLoop << "a link that leads round in a loop";
    }

    void kinds()
    {
        QFETCH(Entry, entry);
        QFETCH(FileKind, itself);
        QFETCH(FileKind, followed);
        QFETCH(QString, words);

        // The folder and its contents are removed when this goes out of scope, also when a failed
        // check returns early.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("thing"));
        const QByteArray name = QFile::encodeName(path);
        int socket = -1;
        switch (entry) {
        case Entry::Nothing:
            break;
        case Entry::File: {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case Entry::Folder:
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("thing")));
            break;
        case Entry::Fifo:
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
            break;
        case Entry::Socket: {
            socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(socket >= 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Strictly less leaves room for the terminating null. A longer path would be cut by
            // snprintf, and bind would then make the socket under another name.
            QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.constData());
            // Binding is what creates the entry on disk; nothing needs to listen or connect.
            QCOMPARE(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            break;
        }
        case Entry::LinkToFolder:
            // The target is the folder that holds the link, so no second one has to be made.
            QVERIFY(QFile::link(dir.path(), path));
            break;
        case Entry::LinkToNull:
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
            break;
        case Entry::Dangling:
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), path));
            break;
        case Entry::Loop:
            // A symlink's target is not checked when it is made, so it can name itself; following
            // it never reaches an end.
            QVERIFY(QFile::link(path, path));
            break;
        }

        QCOMPARE(FileKindAt(path, Links::NotFollowed), itself);
        QCOMPARE(FileKindAt(path, Links::Followed), followed);
        // No row expects Link here, so the words for that kind are not covered.
        QCOMPARE(FileKindWords(followed), words);
        if (socket >= 0)
            ::close(socket);
    }
};

QTEST_GUILESS_MAIN(TestFileKind)
#include "tst_file_kind.moc"
