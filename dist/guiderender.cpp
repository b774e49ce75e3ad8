// Build-time helper: renders the user's guide from Markdown into the page Help › Tollimer Help
// opens in the desktop's browser, so that the guide is written once.
//   guiderender GUIDE.md OUTPUT.html

#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: guiderender GUIDE.md OUTPUT.html\n");
        return 2;
    }
    // The text layout needs the toolkit's fonts, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int toolkitArgc = 1;
    QGuiApplication app(toolkitArgc, argv);

    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "guiderender: cannot read %s: %s\n", argv[1], qPrintable(source.errorString()));
        return 1;
    }
    QTextDocument guide;
    guide.setMarkdown(QString::fromUtf8(source.readAll()), QTextDocument::MarkdownDialectGitHub);
    guide.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Tollimer Help"));

    QFile output(QString::fromLocal8Bit(argv[2]));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate) || output.write(guide.toHtml().toUtf8()) < 0
        || !output.flush()) {
        std::fprintf(stderr, "guiderender: cannot write %s: %s\n", argv[2], qPrintable(output.errorString()));
        return 1;
    }
    return 0;
}
