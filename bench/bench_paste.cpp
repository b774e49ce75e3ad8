// Pasting a huge clipboard into any box must leave the window responsive: the boxes refuse
// what their field cannot hold before doing work in proportion to it. Measures a paste
// through Ctrl+V into each kind of box, from a short text to a million characters.

#include "dialogs/editform.h"
#include "dialogs/storabletext.h"
#include "storage/bookmodule.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QtTest>

#include "recordingreporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class SilentMessages final : public MessageBoxes
{
public:
    void show(QWidget *, const QString &, Style, const QString &) override {}
};

void pasteInto(benchmark::State &state, bool postal)
{
    BookModule book;
    book.Header = BookHeader::newBook();
    SilentMessages messages;
    EditForm form(book, messages);
    form.show();
    QWidget *box = postal ? static_cast<QWidget *>(form.PostalText()) : form.LastNameText();
    box->setFocus();
    QGuiApplication::clipboard()->setText(QString(state.range(0), QLatin1Char('x')));
    for (auto _ : state) {
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        // Undo a paste that fitted, so that every round starts from an empty box.
        if (postal)
            form.PostalText()->clear();
        else
            form.LastNameText()->clear();
    }
}

void BM_PastePostal(benchmark::State &state) { pasteInto(state, true); }
void BM_PasteLine(benchmark::State &state) { pasteInto(state, false); }

BENCHMARK(BM_PastePostal)->Arg(100)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteLine)->Arg(100)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *box : {"BM_PastePostal", "BM_PasteLine"}) {
        const double small = reporter.millis[std::string(box) + "/100"];
        const double huge = reporter.millis[std::string(box) + "/1000000"];
        if (small <= 0)
            continue;
        std::printf("%s: a million characters / a hundred: %.1f; %.1f ms (goal under 100 ms): %s\n",
                    box, huge / small, huge, huge < 100.0 ? "met" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
