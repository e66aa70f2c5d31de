/*
 * Builds the about dialog: a fixed title, a read-only text box filled by SystemInformation, and an
 * OK button that accepts. SystemInformation gathers the operating system and kernel from QSysInfo,
 * the processor model and memory from /proc when readable, and each non-loopback network interface
 * with its hardware and IP addresses.
 */
#include "viewer/dialogs/AboutForm.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QThread>
#include <QVBoxLayout>

#include "viewer/settings/Texts.h"

namespace lumora {

namespace {

// The first line of /proc/cpuinfo or /proc/meminfo that starts with `key`, without the key.
QString ProcValue(const char* file, const char* key) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  // Files under /proc report no size, so they are read to the end rather than by lines.
  const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  for (const QString& line : lines)
    if (line.startsWith(key)) return line.section(':', 1).trimmed();
  return {};
}

QString MemoryText() {
  const QString total = ProcValue("/proc/meminfo", "MemTotal");
  const QString available = ProcValue("/proc/meminfo", "MemAvailable");
  const auto mib = [](const QString& kb) {
    // meminfo counts in kilobytes. From "16384256 kB" the first word, 16384256, is kept, and
    // integer division by 1024 gives 16000.
    return QString::number(kb.section(' ', 0, 0).toLongLong() / 1024);
  };
  // Without MemTotal the line reads "?". Without MemAvailable only the total is shown.
  if (total.isEmpty()) return "?";
  return mib(total) + " MiB" + (available.isEmpty() ? "" : " (" + mib(available) + " MiB free)");
}

}  // namespace

QString TAboutForm::SystemInformation() {
  QStringList lines;
  lines << "Operating system: " + QSysInfo::prettyProductName() + " (" + QSysInfo::kernelType() +
               " " + QSysInfo::kernelVersion() + ")";
  QString cpu = ProcValue("/proc/cpuinfo", "model name");
  // Where no line starts with "model name", the CPU architecture name is shown instead.
  if (cpu.isEmpty()) cpu = QSysInfo::currentCpuArchitecture();
  lines << "Processor: " + cpu + ", " + QString::number(QThread::idealThreadCount()) + " threads";
  lines << "Memory: " + MemoryText();
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    // Loopback interfaces are left out. Interfaces that are not up stay listed, marked "(down)".
    if (i.flags() & QNetworkInterface::IsLoopBack) continue;
    QStringList addresses;
    for (const QNetworkAddressEntry& a : i.addressEntries()) addresses << a.ip().toString();
    lines << "Network: " + i.humanReadableName() +
                 (i.hardwareAddress().isEmpty() ? "" : " " + i.hardwareAddress()) +
                 (addresses.isEmpty() ? "" : " " + addresses.join(", ")) +
                 ((i.flags() & QNetworkInterface::IsUp) ? "" : " (down)");
  }
  return lines.join('\n');
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  // The title comes from text entry 455, with the Hungarian text as fallback.
  setWindowTitle(QString::fromStdString(LocalText(455, "Névjegy")));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel("<b>Lumora Lite 1.0</b><br>DICOM viewer");
  title->setObjectName("AboutTitle");
  layout->addWidget(title);
  // The information is gathered once, when the dialog is built, and is not refreshed while it
  // stays open.
  auto* info = new QPlainTextEdit(SystemInformation());
  info->setObjectName("AboutSystem");
  info->setReadOnly(true);
  info->setMinimumSize(460, 160);
  layout->addWidget(info);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace lumora
