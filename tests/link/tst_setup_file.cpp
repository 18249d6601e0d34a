#include <QTest>
class TestSetupFile : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestSetupFile)
#include "tst_setup_file.moc"
