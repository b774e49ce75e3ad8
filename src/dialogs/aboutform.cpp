/*
 * Builds the fixed-size about box from a design in twips: a group frame holding the picture and
 * two labels, with OK below the frame. OK is the default button and accepts the dialog. reject()
 * is overridden to do nothing, and keyPressEvent drops Escape, so a reject path never closes the
 * box. The window flags leave a title bar but no close button.
 */
#include "aboutform.h"

#include "ui/icons.h"
#include "ui/lightgrey.h"
#include "ui/twips.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// The design, in twips; the picture and the labels are placed within the frame.
constexpr int ClientWidth = 3360;
constexpr int ClientHeight = 1920;
const QRect FrameRect = twips(120, 0, 3135, 1335);
const QRect PhoneRect = twips(120, 240, 615, 495);
const QRect Label1Rect = twips(840, 240, 1575, 495);
const QRect Label2Rect = twips(120, 840, 2535, 375);
const QRect OkButtonRect = twips(2040, 1440, 1215, 375);

} // namespace

AboutForm::AboutForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About Tollimer"));
    setWindowIcon(Icons::about());
    // The size is fixed, so the absolute geometries below always keep their places.
    setFixedSize(Twips::size(ClientWidth, ClientHeight));

    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(FrameRect);

    auto *phone = new QLabel(frame);
    phone->setObjectName(QStringLiteral("Phone"));
    phone->setGeometry(PhoneRect);
    phone->setPixmap(Icons::mainWindowPicture());
    phone->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    paintLightGrey(phone, QPalette::Window);
    phone->setAccessibleName(tr("Tollimer"));

    auto *name = new QLabel(tr("Tollimer 3.0 For Windows95"), frame);
    name->setObjectName(QStringLiteral("Label1"));
    name->setGeometry(Label1Rect);
    name->setWordWrap(true);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // MakersNotice is only marked with QT_TR_NOOP in the header; the translation is looked up
    // here, at run time.
    auto *notice = new QLabel(tr(MakersNotice), frame);
    notice->setObjectName(QStringLiteral("Label2"));
    notice->setGeometry(Label2Rect);

    m_okButton = new QPushButton(tr("&OK"), this);
    m_okButton->setObjectName(QStringLiteral("OkButton"));
    m_okButton->setGeometry(OkButtonRect);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    // Focus starts on OK, so Enter or Space closes the box at once.
    m_okButton->setFocus();
}

void AboutForm::reject()
{
    // No cancel button: nothing closes the box but OK.
}

// Escape is accepted and dropped before QDialog sees it. Every other key, Enter included, goes on
// to QDialog, so the default OK button still answers Enter.
void AboutForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
