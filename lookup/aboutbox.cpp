// The About box.
#include "lookup/aboutbox.h"

#include "lookup/programversion.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

AboutBox::AboutBox(const ProgramVersion& version, QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("Corvane"));
  // A fixed border without minimise and maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  if (owner) {
    setWindowIcon(owner->windowIcon());
  }

  m_picIcon = new QLabel(this);
  m_picIcon->setObjectName(QStringLiteral("picIcon"));
  constexpr QSize kIconSize(48, 48);
  // Drawn for the screen's scale, so the icon stays sharp on a HiDPI screen.
  m_picIcon->setPixmap(windowIcon().pixmap(kIconSize, devicePixelRatioF()));
  m_picIcon->setFixedSize(kIconSize);

  m_lblVersion = new QLabel(AboutLine(version), this);
  m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
  QFont bold = m_lblVersion->font();
  bold.setBold(true);
  m_lblVersion->setFont(bold);

  m_lblLicence = new QLabel(QString::fromLatin1(kLicenceLine), this);
  m_lblLicence->setObjectName(QStringLiteral("lblLicence"));

  m_cmdOK = new QPushButton(QStringLiteral("OK"), this);
  m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
  m_cmdOK->setDefault(true);
  connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(m_picIcon, 0, Qt::AlignTop);
  top->addSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->addWidget(m_lblVersion);
  texts->addWidget(m_lblLicence);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_cmdOK);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(12);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace corvane
