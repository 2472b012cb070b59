#include "xcommandsdialog.h"
#include "ui_xcommandsdialog.h"

#include "osettings.h"
#include "taskfilewriter.h"
#include "xtaskfields.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIntValidator>
#include <QPixmap>

#include <iterator>

namespace {

// Eight digits: the most a price, a quantity or a sum field takes.
constexpr int kMaxTypedNumber = 99999999;

// The correction types in the order of the items of cbCorCheckType.
const char *const kCorrectionTypes[] = {"docIn", "docRetIn", "docOut", "docRetOut"};

// The device breaks a long text into printed lines at this marker, so that
// the whole text stays one line of the task file.
const QString kLineBreakMarker = QStringLiteral("#kkm_br#");

// A validated field goes in decimal without leading zeros; what the
// validator lets through but is no number (an empty field) goes as 0.
QString integerField(const QLineEdit *edit)
{
    return QString::number(XTaskFields::integer(edit->text()));
}

QString freeField(const QLineEdit *edit)
{
    return XTaskFields::freeText(edit->text());
}

QString spinField(const QSpinBox *box)
{
    return QString::number(box->value());
}

} // namespace

XCommandsDialog::XCommandsDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::XCommandsDialog>())
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ui->lblProblem->hide();
    // A picture's Base64 is one long word: broken only at word boundaries
    // it would take minutes to lay out and hold the dialog meanwhile.
    ui->tbCode->setWordWrapMode(QTextOption::WrapAnywhere);
    for (QLineEdit *edit : {ui->leSaleAmount, ui->leSalePrice, ui->leSaleSumma})
        edit->setValidator(new QIntValidator(0, kMaxTypedNumber, this));
}

XCommandsDialog::~XCommandsDialog() = default;

void XCommandsDialog::writeFile(QByteArray data)
{
    // A fresh record, so that a task folder just changed in the settings
    // window counts at once.
    const OSettings settings;
    const QString written = TaskFileWriter::writeUnique(
        settings.path, QStringLiteral("manualCommand-"), QStringLiteral(".txt"), data);

    // The text is what the user typed: shown as it is, never read as markup.
    ui->tbCode->setPlainText(QString::fromUtf8(data));
    if (written.isEmpty())
        showProblem(tr("Не удалось записать файл задания в папку %1")
                        .arg(QDir::toNativeSeparators(settings.path)));
    else
        ui->lblProblem->hide();
}

void XCommandsDialog::showProblem(const QString &text)
{
    ui->lblProblem->setText(text);
    ui->lblProblem->show();
}

void XCommandsDialog::writeCommand(const QStringList &codeAndFields)
{
    QByteArray line;
    for (const QString &part : codeAndFields)
        line += part.toUtf8() + ';';
    writeFile(line);
}

void XCommandsDialog::writeMultiLineText(const QString &documentType)
{
    const QString text = ui->txtMEdit->toPlainText().replace(QLatin1Char('\n'), kLineBreakMarker);
    writeCommand({QStringLiteral("pm"), XTaskFields::freeText(text), documentType});
}

void XCommandsDialog::on_btnSelectImage_clicked()
{
    imageFileName = QFileDialog::getOpenFileName(this, tr("Open Image"), QString(),
                                                 tr("Image Files (*.bmp)"));
    const QPixmap picture(imageFileName);
    if (picture.isNull())
        ui->lblImage->clear();
    else
        ui->lblImage->setPixmap(picture);
}

void XCommandsDialog::on_btnLoadImageToFR_clicked()
{
    QByteArray picture;
    QFile file(imageFileName);
    if (!imageFileName.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // One byte past the limit is enough to know the file is too large,
        // whatever its size says or becomes while it is read.
        picture = file.read(maxImageFileSize + 1);
        if (picture.size() > maxImageFileSize) {
            showProblem(tr("Файл картинки больше 1 МБ, задание не записано: %1")
                            .arg(QDir::toNativeSeparators(imageFileName)));
            return;
        }
    }
    writeCommand({QStringLiteral("load_image"), QString::fromLatin1(picture.toBase64())});
}

void XCommandsDialog::on_btnOpenSaleCheck_clicked()
{
    writeCommand({QStringLiteral("b"), QStringLiteral("0"), freeField(ui->leKassirName)});
}

void XCommandsDialog::on_btnOpenReturnSaleCheck_clicked()
{
    writeCommand({QStringLiteral("b"), QStringLiteral("1"), freeField(ui->leKassirName)});
}

void XCommandsDialog::on_btnSale_clicked()
{
    // The fixed 0 is the tax code.
    writeCommand({QStringLiteral("salemde"), freeField(ui->leSaleTitle),
                  integerField(ui->leSalePrice), integerField(ui->leSaleAmount),
                  QStringLiteral("0"), spinField(ui->sbSectionNumber)});
}

void XCommandsDialog::on_btnPayCheck_clicked()
{
    writeCommand({QStringLiteral("tmde"), integerField(ui->leSaleSumma),
                  spinField(ui->sbSalePayType)});
}

void XCommandsDialog::on_btnBreakCheck_clicked()
{
    writeCommand({QStringLiteral("g")});
}

void XCommandsDialog::on_pushButton_clicked()
{
    // The tag carries its length in characters, not in bytes.
    const QString contact = freeField(ui->leSalersContact);
    writeCommand({QStringLiteral("set_tlv"), QStringLiteral("1008"),
                  QString::number(contact.size()), contact});
}

void XCommandsDialog::on_btnXReport_clicked()
{
    writeCommand({QStringLiteral("x")});
}

void XCommandsDialog::on_btnZReport_clicked()
{
    writeCommand({QStringLiteral("z")});
}

void XCommandsDialog::on_btnSectionReport_clicked()
{
    writeCommand({QStringLiteral("rep_sections")});
}

void XCommandsDialog::on_btnOpenSession_clicked()
{
    writeCommand({QStringLiteral("open_session")});
}

void XCommandsDialog::on_btnOpenSessionFN_clicked()
{
    writeCommand({QStringLiteral("open_session_fn")});
}

void XCommandsDialog::on_btnGetNumDocs_clicked()
{
    writeFile(QByteArrayLiteral("get_num_sale_check;\n"
                                "get_num_returnsale_check;\n"
                                "get_num_buy_check;\n"
                                "get_num_returnbuy_check;\n"));
}

void XCommandsDialog::on_btnPrintTextNormal_clicked()
{
    writeCommand({QStringLiteral("p"), freeField(ui->leText)});
}

void XCommandsDialog::on_btnPrintTextBold_clicked()
{
    writeCommand({QStringLiteral("print_bold"), freeField(ui->leText)});
}

void XCommandsDialog::on_btnPrintTextFont_clicked()
{
    writeCommand({QStringLiteral("print_font"), spinField(ui->sbFontId), freeField(ui->leText)});
}

void XCommandsDialog::on_btnPrintTexMulti_clicked()
{
    writeMultiLineText(QStringLiteral("docCheck"));
}

void XCommandsDialog::on_btnPrintTexMulti_ControlList_clicked()
{
    writeMultiLineText(QStringLiteral("docControl"));
}

void XCommandsDialog::on_btnPrintImage_clicked()
{
    writeCommand({QStringLiteral("print_image"), spinField(ui->sbLineCount)});
}

void XCommandsDialog::on_btnCutCheck_clicked()
{
    writeCommand({QStringLiteral("cut_check")});
}

void XCommandsDialog::on_btnFeedDocument_clicked()
{
    writeCommand({QStringLiteral("feed"), spinField(ui->sbFeedCount)});
}

void XCommandsDialog::on_btnOpenCashBox_clicked()
{
    writeCommand({QStringLiteral("open_cash_box"), spinField(ui->sbCashBoxId)});
}

void XCommandsDialog::on_btnPrintCheckCopy_clicked()
{
    writeCommand({QStringLiteral("c")});
}

void XCommandsDialog::on_btnContinuePrint_clicked()
{
    writeCommand({QStringLiteral("continue_print")});
}

void XCommandsDialog::on_btnCorCheck_clicked()
{
    // The sum goes as typed: the engine reads its number.
    const int last = int(std::size(kCorrectionTypes)) - 1;
    const int type = qBound(0, ui->cbCorCheckType->currentIndex(), last);
    writeCommand({QStringLiteral("correction"), freeField(ui->leCorrectionSumma),
                  QLatin1String(kCorrectionTypes[type])});
}

void XCommandsDialog::on_btnGetFM_clicked()
{
    // 0 asks for the last document.
    writeCommand({QStringLiteral("get_fiscal_mark"), spinField(ui->sbFDNumber)});
}

void XCommandsDialog::on_btnPrintClishe_clicked()
{
    writeCommand({QStringLiteral("print_clishe")});
}

void XCommandsDialog::on_btnPrintReklama_clicked()
{
    writeCommand({QStringLiteral("print_reklama")});
}
