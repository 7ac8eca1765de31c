// Every language's resources, read from the built DAVORA32.dll with FindResourceEx and
// compared code point by code point with the texts they must carry: the entry-point
// names unchanged everywhere, the settings names, the format descriptions, the
// messages, and the dialog templates with their texts, fonts and layout.  Texts that
// the library's authors wrote themselves are held to being present and well formed.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "ui_test_support.h"

namespace davora::testing {
namespace {

// --- reading the resources -------------------------------------------------------

std::u16string Wide(const char *utf8) {
    // With a length of -1 the count includes the terminator: "OK" gives 3. Text that is not valid
    // UTF-8 gives 0 and so ends up as an empty string.
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    // The string is one unit shorter than the count, because it keeps a terminator of its own.
    std::u16string text(length > 0 ? length - 1 : 0, u'\0');
    // The cast holds because wchar_t has 16 bits on Windows. The terminator written last falls on
    // the string's own; an empty text has nothing to convert and is left out.
    if (length > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, reinterpret_cast<wchar_t *>(&text[0]), length);
    return text;
}

// Lists the UTF-16 units in hexadecimal, so that texts which look alike, or differ only in a
// trailing blank, can be told apart in a failure message.
std::string CodePoints(const std::u16string &text) {
    std::ostringstream out;
    for (char16_t unit : text) out << " U+" << std::hex << std::uppercase << static_cast<unsigned>(unit);
    return out.str();
}

// Compares with the expected UTF-8 text and says, on a mismatch, both as code points.
::testing::AssertionResult SameText(const std::optional<std::u16string> &actual, const char *expected) {
    // A string that is absent fails here, even when the expected text is empty.
    if (!actual) return ::testing::AssertionFailure() << "missing, expected \"" << expected << "\"";
    std::u16string want = Wide(expected);
    if (*actual == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected \"" << expected << "\":" << CodePoints(want) << "\n     got"
                                         << CodePoints(*actual);
}

// A text the authors wrote: present, not empty, no replacement marks from a lost
// encoding, and for messages that take the file's name or extension one "%s".
::testing::AssertionResult WellFormed(const std::optional<std::u16string> &actual, bool takesText) {
    if (!actual || actual->empty()) return ::testing::AssertionFailure() << "missing";
    // A conversion that cannot represent a character commonly leaves a question mark or U+FFFD. As
    // a result, a text held to this check may not contain a genuine question mark either.
    if (actual->find(u'?') != std::u16string::npos || actual->find(u'\uFFFD') != std::u16string::npos)
        return ::testing::AssertionFailure() << "damaged:" << CodePoints(*actual);
    size_t first = actual->find(u"%s");
    // Searching again from just after the first match finds a second one. With takesText set, a
    // text with no "%s" and a text with two both fail.
    bool oneText = first != std::u16string::npos && actual->find(u"%s", first + 1) == std::u16string::npos;
    if (takesText != oneText) return ::testing::AssertionFailure() << "wrong placeholders:" << CodePoints(*actual);
    return ::testing::AssertionSuccess();
}

// RT_STRING and RT_DIALOG in the wide form that FindResourceExW takes.
const wchar_t *const kStringTable = MAKEINTRESOURCEW(6);
const wchar_t *const kDialog = MAKEINTRESOURCEW(5);

// Finds a resource for the language asked for instead of the user's own. Returns null when there
// is none and then leaves *size untouched. The data belongs to the module and may be read only
// while that stays loaded; nothing has to be freed.
const void *ResourceData(HMODULE module, const wchar_t *type, uint16_t name, LANGID language, DWORD *size) {
    HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(name), language);
    if (found == nullptr) return nullptr;
    *size = SizeofResource(module, found);
    return LockResource(LoadResource(module, found));
}

// String `id` of one language's table, from its block of 16; none when absent.
std::optional<std::u16string> TableString(HMODULE module, LANGID language, uint32_t id) {
    DWORD size = 0;
    // Blocks are numbered from 1 and hold 16 strings each: id 501 is in block 501 / 16 + 1 = 32,
    // at index 501 % 16 = 5.
    auto *units = static_cast<const char16_t *>(ResourceData(module, kStringTable, id / 16 + 1, language, &size));
    if (units == nullptr) return std::nullopt;
    // The size is in bytes, while the table is read in units of two.
    const char16_t *end = units + size / 2;
    // Each string is a length followed by that many units, without a terminator, so the wanted one
    // is reached by stepping over those before it.
    for (uint32_t index = 0; index < id % 16 && units < end; ++index) units += 1 + *units;
    // An unused slot has the length 0 and counts as absent, so an empty string cannot be told from
    // a missing one. The last test refuses a length that runs past the block.
    if (units >= end || *units == 0 || units + 1 + *units > end) return std::nullopt;
    return std::u16string(units + 1, *units);
}

// A position and size in dialog units, in the order and width in which a template stores them,
// with the comparison and printing that the expectations need.
struct Rect {
    int16_t x, y, cx, cy;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && cx == o.cx && cy == o.cy; }
};
// Lets a failed comparison print both rectangles in readable form instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const Rect &r) {
    return out << "(" << r.x << ", " << r.y << ") " << r.cx << " x " << r.cy;
}

// One control as read from a template. A class given by name fills both className and, when it is
// a predefined one, classAtom, so checks need only look at the atom.
struct DialogItem {
    uint32_t style;
    Rect rect;
    uint16_t id;
    uint16_t classAtom;  // 0x80 button, 0x81 edit, 0x82 static, 0x84 scroll bar; 0 for others
    std::u16string className;
    std::u16string text;
};

// A decoded template that owns its texts. When the template sets no font, pointSize stays 0 and
// font stays empty.
struct DialogTemplate {
    uint32_t style;
    Rect rect;
    std::u16string caption;
    uint16_t pointSize = 0;
    std::u16string font;
    std::vector<DialogItem> items;

    // Returns the first item with the id, or null. The pointer goes into items and lasts only as
    // long as that vector is unchanged. Controls that share an id can be told apart only by their
    // index.
    const DialogItem *item(uint16_t id) const {
        for (const DialogItem &item : items) {
            if (item.id == id) return &item;
        }
        return nullptr;
    }
};

// A class a template names in full ("Static") stands for the same predefined class
// as its ordinal (0x82); 0 for other classes.
uint16_t ClassAtomOf(const std::u16string &name) {
    const std::pair<const char16_t *, uint16_t> predefined[] = {
        {u"button", 0x80}, {u"edit", 0x81}, {u"static", 0x82}, {u"scrollbar", 0x84}};
    std::u16string lower = name;
    // Class names are compared without regard to case. Lowering A to Z alone is enough, since the
    // predefined names are plain ASCII.
    for (char16_t &unit : lower) unit = (unit >= u'A' && unit <= u'Z') ? unit - u'A' + u'a' : unit;
    for (const auto &[className, atom] : predefined) {
        if (lower == className) return atom;
    }
    return 0;
}

// Reads a DLGTEMPLATE (the form windres writes for DIALOG) and its items.
class TemplateReader {
  public:
    // The reader keeps two pointers into the caller's data, which must outlive it, and copies out
    // everything that it returns.
    TemplateReader(const void *data, DWORD size) : at_(static_cast<const uint8_t *>(data)), end_(at_ + size) {}

    // The fields follow one another without any index, so each must be taken in this order, even
    // those whose value is not needed; leaving one out would shift everything after it.
    DialogTemplate read() {
        DialogTemplate dialog;
        dialog.style = take<uint32_t>();
        take<uint32_t>();  // extended style
        uint16_t count = take<uint16_t>();
        dialog.rect = rect();
        nameOrOrdinal();  // menu
        nameOrOrdinal();  // class
        dialog.caption = text();
        // The point size and font name are present only when this style is set. Without the check,
        // the first item would be read as a font.
        if (dialog.style & DS_SETFONT) {
            dialog.pointSize = take<uint16_t>();
            dialog.font = text();
        }
        // Stops at the end of the data too, so a wrong count cannot add items beyond it.
        for (uint16_t i = 0; i < count && at_ < end_; ++i) dialog.items.push_back(item());
        return dialog;
    }

  private:
    // Reads one value and moves on. Fields may lie at any 2-byte boundary, hence the copy instead
    // of a cast pointer. Beyond the end the value is zero but the position still advances, which
    // lets every loop here come to an end.
    template <typename T>
    T take() {
        T value{};
        if (at_ + sizeof(T) <= end_) std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    // Separate statements fix the order of the four reads.
    Rect rect() {
        Rect r;
        r.x = take<int16_t>();
        r.y = take<int16_t>();
        r.cx = take<int16_t>();
        r.cy = take<int16_t>();
        return r;
    }
    // Collects units up to the zero that ends the text, and steps over that zero. Cut-off data
    // ends it as well, since take then returns 0.
    std::u16string text() {
        std::u16string out;
        for (char16_t unit = take<char16_t>(); unit != 0 && at_ <= end_; unit = take<char16_t>()) out += unit;
        return out;
    }
    // An ordinal (0xFFFF, then the number) or a zero-terminated name.
    std::pair<uint16_t, std::u16string> nameOrOrdinal() {
        uint16_t first = take<uint16_t>();
        // The marker 0xFFFF cannot begin a name, so it settles which of the two forms follows.
        if (first == 0xFFFF) return {take<uint16_t>(), u""};
        if (first == 0) return {0, u""};
        // The first unit was already taken to look for the marker, so it is put back in front of
        // the rest.
        std::u16string name(1, static_cast<char16_t>(first));
        return {0, name + text()};
    }
    // Items start on a 4-byte boundary, so padding after the previous texts is skipped first. The
    // address itself is tested, which relies on the template's own start being aligned that way.
    DialogItem item() {
        while ((reinterpret_cast<uintptr_t>(at_) & 3) != 0) ++at_;
        DialogItem item;
        item.style = take<uint32_t>();
        take<uint32_t>();  // extended style
        item.rect = rect();
        item.id = take<uint16_t>();
        std::tie(item.classAtom, item.className) = nameOrOrdinal();
        // Both spellings of a class end as the same atom, so the checks do not depend on how the
        // resource compiler wrote it.
        item.classAtom = item.classAtom ? item.classAtom : ClassAtomOf(item.className);
        auto title = nameOrOrdinal();
        // A title given as an ordinal leaves the text empty.
        item.text = title.second;
        // The length is read first, which moves the position past it, and the bytes are then
        // skipped. This relies on the right side being evaluated before the left, as it is from
        // C++17 on.
        at_ += take<uint16_t>();  // creation data
        return item;
    }

    // The next byte to read. It can pass end_ on cut-off data, so loops compare the two with an
    // ordering and not for equality.
    const uint8_t *at_;
    const uint8_t *end_;
};

// Gives none when the language has no such dialog, which one test below expects. The result holds
// copies and does not depend on the module.
std::optional<DialogTemplate> FindDialog(HMODULE module, LANGID language, uint16_t id) {
    DWORD size = 0;
    const void *data = ResourceData(module, kDialog, id, language, &size);
    if (data == nullptr) return std::nullopt;
    return TemplateReader(data, size).read();
}

// --- what every language carries -----------------------------------------------------

struct Font {
    uint16_t pointSize;
    const char *face;
};

// The caption and button of the waiting bar in one language. The button's rectangle is kept per
// language because some texts need more room: 56 units for "Abbrechen" against 37 for "Abort".
struct WaitingBarTexts {
    const char *caption;
    const char *abort;  // null: the library's own text
    Font font;
    Rect abortRect;
};

// The dialog's own size followed by the rectangles of its six controls. The position on screen is
// the same for all languages and is left to the test.
struct MetafileLayout {
    int16_t cx, cy;
    Rect ok, cancel, widthLabel, heightLabel, widthEdit, heightEdit;
};
constexpr MetafileLayout kCommonLayout{112, 75, {15, 55, 33, 14}, {63, 55, 33, 14}, {11, 12, 53, 9},
                                       {11, 32, 52, 10}, {68, 12, 34, 12}, {68, 30, 34, 12}};
// The French labels are 71 and 70 units wide, so the boxes start at 90 instead of 68 and the
// dialog grows from 112 to 143.
constexpr MetafileLayout kFrenchLayout{143, 74, {20, 55, 33, 14}, {90, 55, 33, 14}, {11, 12, 71, 9},
                                       {11, 32, 70, 10}, {90, 13, 34, 12}, {90, 31, 34, 12}};

struct MetafileTexts {
    const char *caption, *widthLabel, *heightLabel, *ok, *cancel;  // null: the library's own text
    Font font;
    MetafileLayout layout;
};

// What one language is expected to carry. The table below fills the members by position, so a new
// member or another order here must be matched in each of its rows.
struct Language {
    const char *tag;
    LANGID id;
    // Runs parallel to kDescriptionIds: entry i is the text of the id at the same index.
    std::array<const char *, 18> descriptions;  // 900 to 926
    const char *memoryNotEnough;                // null: the library's own text
    const char *sizeOutOfRange;
    WaitingBarTexts waitingBar;
    MetafileTexts metafile;
};

// Texts are compared exactly, so the leading and trailing blanks belong to them. A null stands for
// a text that is checked for its form alone, not for one that may be absent.
const Language kLanguages[] = {
    {"zh-TW", 0x0404,
     {u8"BMP 檔案 ", u8"EPS 檔案 ", u8"GIF 檔案 ", u8"JPG 檔案 ", u8"Photo CD ", u8"PCX 檔案 ", u8"TARGA 檔案 ", u8"TIFF 檔案 ", u8"PICT 檔案 ", u8"Windows Meta檔案 ", u8"Photo Shop 檔案 ", u8"Kelvo! Object 檔案", u8"Flash Pix 檔案", u8"PNG 檔案 ", u8"DCF 檔案 ", u8"DCS 檔案 ", u8"PDF 檔案 ", u8"DVF 檔案 "},
     u8"記憶體不足!", u8"範圍須在1到1024之間",
     {u8"等待中...", u8"放棄", {8, u8"System"}, {39, 27, 37, 11}},
     {u8"Meta檔案讀取選項", u8"影像寬度(&W) : ", u8"影像高度(&H) : ", u8"確定(&O)", u8"取消(&C)", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"de-DE", 0x0407,
     {u8"BMP-Dateien", u8"EPS-Dateien", u8"GIF-Dateien", u8"JPG-Dateien", u8"Foto-CD", u8"PCX-Dateien", u8"TARGA-Dateien", u8"TIFF-Dateien", u8"PICT-Dateien", u8"Windows Metafiles ", u8"Photo Shop-Dateien", u8"Kelvo! Object File", u8"Flash Pix-Datei", u8"PNG-Datei", u8"DCF-Dateien", u8"DCS-Dateien", u8"PDF-Dateien", u8"DVF-Dateien"},
     u8"Speicher nicht ausreichend!", nullptr,
     {u8"Waiting...", u8"Abbrechen", {8, u8"System"}, {30, 27, 56, 11}},
     {u8"Meta File Read Option", u8"Image &Width : ", u8"Image &Height : ", u8"&OK", u8"&Cancel", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"en-US", 0x0409,
     {u8"BMP Files ", u8"EPS Files ", u8"GIF Files ", u8"JPG Files ", u8"Photo CD ", u8"PCX Files ", u8"TARGA Files ", u8"TIFF Files ", u8"PICT Files ", u8"Windows Metafiles ", u8"Photo Shop Files ", u8"Kelvo! Object Files", u8"Flash Pix Files", u8"PNG Files ", u8"DCF Files ", u8"DCS Files ", u8"PDF Files ", u8"DVF Files "},
     u8"Memory not enough!", u8"Range must between 1 and 1024",
     {u8"Waiting...", u8"Abort", {8, u8"System"}, {39, 27, 37, 11}},
     {u8"Meta File Read Option", u8"Image &Width : ", u8"Image &Height : ", u8"&OK", u8"&Cancel", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"fr-FR", 0x040C,
     {u8"Fichiers BMP", u8"Fichiers EPS", u8"Fichiers GIF", u8"Fichiers JPG ", u8"Photo CD ", u8"Fichiers PCX", u8"Fichiers TARGA", u8"Fichiers TIFF", u8"Fichiers PICT ", u8"Métafichiers de Windows", u8"Fichiers Photo Shop ", u8"Kelvo! Object File", u8"Fichiers Flash Pix", u8"Fichiers PNG", u8"Fichiers DCF", u8"Fichiers DCS", u8"Fichiers PDF", u8"Fichiers DVF"},
     u8"Mémoire insuffisant!", nullptr,
     {u8"On attende...", u8"Abandonne", {8, u8"System"}, {34, 27, 47, 11}},
     {u8"Option de Lire le Métafichier", u8"Largeur d'&image : ", u8"Grandeur d'&image : ", u8"&OK", u8"&Annule", {8, u8"MS Sans Serif"}, kFrenchLayout}},
    {"it-IT", 0x0410,
     {u8"BMP Files ", u8"EPS Files ", u8"GIF Files ", u8"JPG Files ", u8"Photo CD ", u8"PCX Files ", u8"TARGA Files ", u8"TIFF Files ", u8"PICT Files ", u8"Windows Metafiles ", u8"Photo Shop Files ", u8"Kelvo! Object Files", u8"Flash Pix Files", u8"PNG Files ", u8"DCF Files ", u8"DCS Files ", u8"PDF Files ", u8"DVF Files "},
     u8"Memoria non sufficiente!", u8"Il valore deve essere tra 1 e 1024",
     {u8"Attendi...", u8"Interrompi", {8, u8"System"}, {39, 27, 37, 11}},
     {u8"Opzione lettura file Meta", u8"Immagine &Larghezza : ", u8"Immagine Alte&zza : ", u8"&OK", u8"&Annulla", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"ja-JP", 0x0411,
     {u8"BMP ﾌｧｲﾙ ", u8"EPS ﾌｧｲﾙ ", u8"GIF ﾌｧｲﾙ ", u8"JPG ﾌｧｲﾙ ", u8"Photo CD ", u8"PCX ﾌｧｲﾙ ", u8"TARGA ﾌｧｲﾙ ", u8"TIFF ﾌｧｲﾙ ", u8"PICT ﾌｧｲﾙ ", u8"Windowsﾒﾀﾌｧｲﾙ ", u8"Photo Shop ﾌｧｲﾙ ", u8"Kelvo! Object File", u8"Flash Pix ﾌｧｲﾙ ", u8"PNG ﾌｧｲﾙ ", u8"DCF ﾌｧｲﾙ ", u8"DCS ﾌｧｲﾙ ", u8"PDF ﾌｧｲﾙ ", u8"DVF ﾌｧｲﾙ "},
     nullptr, u8"有効範囲は 1 ～ 1024",
     {u8"少々お待ちください...", nullptr, {9, u8"ＭＳ Ｐゴシック"}, {39, 27, 37, 11}},
     {nullptr, nullptr, nullptr, u8"OK", nullptr, {9, u8"ＭＳ Ｐゴシック"}, kCommonLayout}},
    {"ko-KR", 0x0412,
     {u8"BMP 파일 ", u8"EPS 파일 ", u8"GIF 파일 ", u8"JPG 파일 ", u8"Photo CD ", u8"PCX 파일 ", u8"TARGA 파일 ", u8"TIFF 파일 ", u8"PICT 파일 ", u8"Windows Meta 파일 ", u8"Photo Shop 파일 ", u8"Kelvo! Object 파일", u8"Flash Pix 파일", u8"PNG 파일 ", u8"DCF 파일 ", u8"DCS 파일 ", u8"PDF 파일 ", u8"DVF 파일 "},
     u8"메모리가 부족합니다!", u8"1에서 1024 사이의 범위이어야 합니다.",
     {u8"잠시만 기다려주십시오...", u8"중지", {8, u8"시스템"}, {39, 27, 37, 11}},
     {u8"Meta 파일 읽기 옵션", u8"이미지 &폭 : ", u8"이미지 &높이 : ", u8"&확인", u8"&취소", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"zh-CN", 0x0804,
     {u8"BMP Files ", u8"EPS Files ", u8"GIF Files ", u8"JPG Files ", u8"Photo CD ", u8"PCX Files ", u8"TARGA Files ", u8"TIFF Files ", u8"PICT Files ", u8"Windows Metafiles ", u8"Photo Shop Files ", u8"Kelvo! Object Files", u8"Flash Pix Files", u8"PNG Files ", u8"DCF Files ", u8"DCS Files ", u8"PDF Files ", u8"DVF Files "},
     u8"Memory not enough!", u8"Range must between 1 and 1024",
     {u8"Waiting...", u8"Abort", {8, u8"System"}, {39, 27, 37, 11}},
     {u8"Meta File Read Option", u8"Image &Width : ", u8"Image &Height : ", u8"&OK", u8"&Cancel", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"pt-PT", 0x0816,
     {u8"Ficheiros BMP ", u8" Ficheiros EPS ", u8" Ficheiros GIF ", u8" Ficheiros JPG ", u8"Foto CD ", u8" Ficheiros PCX ", u8" Ficheiros TARGA ", u8" Ficheiros TIFF ", u8" Ficheiros PICT ", u8" Ficheiros Mata do Windows ", u8" Ficheiros Photoshop ", u8" Ficheiros de Objecto Kelvo! ", u8" Ficheiros Flash Pix ", u8" Ficheiros PNG ", u8" Ficheiros DCF ", u8" Ficheiros DCS ", u8" Ficheiros PDF ", u8" Ficheiros DVF "},
     u8"Memória insuficiente!", u8"Intervalo deve ser entre 1 e 1024",
     {u8"Waiting...", u8"Abortar", {8, u8"System"}, {39, 27, 37, 11}},
     {u8"Opção de Leitura de Ficheiros Meta ", u8"&Largura da Imágem : ", u8"&Altura da Imágem : ", u8"&OK", u8"&Cancelar", {8, u8"MS Sans Serif"}, kCommonLayout}},
    {"es-ES", 0x0C0A,
     {u8"Archivos BMP ", u8"Archivos EPS ", u8"Archivos GIF ", u8"Archivos JPG ", u8"Photo CD ", u8"Archivos PCX ", u8"Archivos TARGA ", u8"Archivos TIFF ", u8"Archivos PICT ", u8"Metaarchivos de Windows ", u8"Archivos Photoshop ", u8"Archivos de objeto Kelvo!", u8"Archivos Flash Pix ", u8"Archivos PNG ", u8"Archivos DCF ", u8"Archivos DCS ", u8"Archivos PDF ", u8"Archivos DVF "},
     u8"¡No hay suficiente memoria!", u8"El rango debe figurar entre 1 y 1024",
     {u8"Esperando...", u8"Abandonar", {8, u8"System"}, {39, 27, 37, 11}},
     {u8"Opción de lectura de metaarchivos", u8"&Anchura de imagen : ", u8"A&ltura de imagen : ", u8"&Aceptar", u8"&Cancelar", {8, u8"MS Sans Serif"}, kCommonLayout}},
};

// The ids have gaps, such as 908 and 910, so they are listed instead of counted up from 900. The
// order must match that of the descriptions.
constexpr uint32_t kDescriptionIds[18] = {900, 901, 902, 903, 904, 905, 906, 907, 909,
                                          911, 917, 920, 921, 922, 923, 924, 925, 926};

const std::pair<uint32_t, const char *> kEntryPointNames[] = {
    {6001, "vykReadHeader"},         {6003, "vykReadDIBImg"},         {6004, "vykSaveHeader"},
    {6006, "vykSaveDIBImg"},         {6009, "vykSetSaveOption"},      {6010, "vykSetReadOption"},
    {6014, "vykSetWaitingCallback"}, {6016, "vykSetSubformat"},       {6017, "vykGetSubformat"},
    {6018, "vykGetError"},           {6019, "vykEncodeImg"},          {6020, "vykDecodeImg"},
    {6021, "vykReadAlpha"},          {6022, "vykSaveHeaderWithAlpha"}, {6023, "vykSaveImageWithAlpha"},
    {6024, "vykReadImageWithAlpha"}, {6025, "vykSetDavoraIniPath"},
};

bool IsKorean(const Language &language) { return language.id == 0x0412; }
// Only these three languages have the section and key names of the metafile settings in their own
// tables; the first test expects them to be absent elsewhere.
bool HasMetafileNames(const Language &language) {
    return language.id == 0x0409 || language.id == 0x0412 || language.id == 0x0804;
}

// Loads the library once for all tests of the suite, which only read from it. The handle is static
// because the suite's set-up and tear-down are static functions.
class Resources : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Loaded as a data file, the library is mapped for its resources without running its
        // start-up code.
        library_ = LoadLibraryExA((BinaryDir() + "DAVORA32.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() { FreeLibrary(library_); }
    // The load is checked before each test, as a fatal failure here stops that test's body.
    void SetUp() override { ASSERT_NE(library_, nullptr); }

    static std::optional<std::u16string> text(const Language &language, uint32_t id) {
        return TableString(library_, language.id, id);
    }
    static HMODULE library_;
};
HMODULE Resources::library_ = nullptr;

TEST_F(Resources, EveryLanguageCarriesTheEntryPointAndSettingsNames) {
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.tag);
        for (const auto &[id, name] : kEntryPointNames) EXPECT_TRUE(SameText(text(language, id), name)) << id;
        EXPECT_TRUE(SameText(text(language, 501), "TIFF"));
        EXPECT_TRUE(SameText(text(language, 502), "JPEG"));
        EXPECT_TRUE(SameText(text(language, 503), "QFACTOR"));
        // The Korean table carries translated key names here and for the metafile sizes below, so
        // those have to be expected as they are.
        EXPECT_TRUE(SameText(text(language, 504), IsKorean(language) ? u8"압축 유형" : "CompressType"));
        EXPECT_TRUE(SameText(text(language, 506), "DAVORA.INI"));
        if (HasMetafileNames(language)) {
            EXPECT_TRUE(SameText(text(language, 20507), "WMF"));
            EXPECT_TRUE(SameText(text(language, 20508), IsKorean(language) ? u8"폭" : "Width"));
            EXPECT_TRUE(SameText(text(language, 20509), IsKorean(language) ? u8"높이" : "Height"));
        } else {
            for (uint32_t id : {20507u, 20508u, 20509u}) {
                // The absence is part of the check: an id found here means that a language has
                // gained a name which the table above does not list.
                EXPECT_FALSE(text(language, id)) << id << " is left to the fallback";
            }
        }
    }
}

TEST_F(Resources, EveryLanguageCarriesItsDescriptionsAndMessages) {
    // These are compared word for word in English alone. In the other languages they need to be
    // present with a single "%s", as each takes one name.
    const std::pair<uint32_t, const char *> englishReports[] = {
        {7, "%s : File or Data Format not allowed"},    {65535, "Invalid extension name '%s'."},
        {1004, "The DLL file '%s' cannot be found!"},   {1005, "The DLL file '%s' is invalid!"},
        {1006, "Cannot open the file '%s'!"},           {1008, "Cannot create the file '%s'!"},
    };
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.tag);
        for (size_t i = 0; i < std::size(kDescriptionIds); ++i)
            EXPECT_TRUE(SameText(text(language, kDescriptionIds[i]), language.descriptions[i])) << kDescriptionIds[i];
        // A null expectation turns the comparison into a check of the form, here for a message
        // that takes no name.
        if (language.memoryNotEnough) EXPECT_TRUE(SameText(text(language, 1000), language.memoryNotEnough));
        else EXPECT_TRUE(WellFormed(text(language, 1000), false));
        if (language.sizeOutOfRange) EXPECT_TRUE(SameText(text(language, 1504), language.sizeOutOfRange));
        else EXPECT_TRUE(WellFormed(text(language, 1504), false));
        for (const auto &[id, english] : englishReports) {
            if (language.id == 0x0409) EXPECT_TRUE(SameText(text(language, id), english)) << id;
            else EXPECT_TRUE(WellFormed(text(language, id), true)) << id;
        }
        // Checked for its form in every language, English included, since no expected wording is
        // listed for it.
        EXPECT_TRUE(WellFormed(text(language, 1007), true));
    }
}

// Finds a control by its id and checks its class, style, rectangle and text. A null text means a
// wording that is held to its form only, whereas "" demands a control with no text.
void ExpectItem(const DialogTemplate &dialog, uint16_t id, uint16_t classAtom, uint32_t style, Rect rect,
                const char *text) {
    SCOPED_TRACE(::testing::Message() << "control " << id);
    const DialogItem *item = dialog.item(id);
    // Leaves only this function, so the caller goes on to check the remaining controls.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->classAtom, classAtom);
    // The given bits must all be set, but others may be as well, so this cannot show that a style
    // is missing.
    EXPECT_EQ(item->style & style, style) << std::hex << item->style;
    EXPECT_EQ(item->rect, rect);
    if (text) EXPECT_TRUE(SameText(item->text, text));
    else EXPECT_TRUE(WellFormed(item->text, false));
}

// The checks shared by the dialogs that appear at once: frame styles, rectangle and font. The
// caption is left to the caller, as some are compared exactly and others only for their form.
void ExpectModalFrame(const DialogTemplate &dialog, Rect rect, Font font) {
    const uint32_t style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    EXPECT_EQ(dialog.style & style, style) << std::hex << dialog.style;
    EXPECT_EQ(dialog.rect, rect);
    EXPECT_EQ(dialog.pointSize, font.pointSize);
    EXPECT_TRUE(SameText(dialog.font, font.face));
}

constexpr uint16_t kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kScrollBar = 0x84;
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

TEST_F(Resources, EveryLanguageHasTheWaitingBar) {
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.tag);
        std::optional<DialogTemplate> dialog = FindDialog(library_, language.id, IDD_WAITING_BAR);
        ASSERT_TRUE(dialog);
        // The mask also covers the system menu and visible bits, so the comparison proves them
        // clear; ExpectModalFrame, which requires both of them, could not be used here.
        EXPECT_EQ(dialog->style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE), DWORD(WS_POPUP | WS_CAPTION))
            << std::hex << dialog->style << ": hidden at first, no system menu";
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(dialog->rect, (Rect{71, 74, 115, 43}));
        EXPECT_TRUE(SameText(dialog->caption, language.waitingBar.caption));
        EXPECT_EQ(dialog->pointSize, language.waitingBar.font.pointSize);
        EXPECT_TRUE(SameText(dialog->font, language.waitingBar.font.face));
        EXPECT_EQ(dialog->items.size(), 2u);
        ExpectItem(*dialog, IDC_CANCEL, kButton, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, language.waitingBar.abortRect,
                   language.waitingBar.abort);
        // The progress tests recognise the waiting bar by the presence of this control, so its id
        // must be the same in every language.
        ExpectItem(*dialog, IDC_PROGRESS_AREA, kStatic, kChild | SS_BLACKFRAME, {6, 7, 103, 15}, "");
    }
}

TEST_F(Resources, EveryLanguageHasTheMetafileDialog) {
    for (const Language &language : kLanguages) {
        SCOPED_TRACE(language.tag);
        std::optional<DialogTemplate> dialog = FindDialog(library_, language.id, IDD_METAFILE_OPTION);
        ASSERT_TRUE(dialog);
        const MetafileTexts &texts = language.metafile;
        const MetafileLayout &layout = texts.layout;
        // The origin is the same in all languages, while the size comes from the language's
        // layout.
        ExpectModalFrame(*dialog, {100, 70, layout.cx, layout.cy}, texts.font);
        if (texts.caption) EXPECT_TRUE(SameText(dialog->caption, texts.caption));
        else EXPECT_TRUE(WellFormed(dialog->caption, false));
        // Fatal, unlike the counts in the other tests, because items are reached by index further
        // down.
        ASSERT_EQ(dialog->items.size(), 6u);
        const uint32_t box = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        ExpectItem(*dialog, IDOK, kButton, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, layout.ok, texts.ok);
        ExpectItem(*dialog, IDCANCEL, kButton, kChild | WS_TABSTOP, layout.cancel, texts.cancel);
        // The boxes are empty in the template; the numbers seen on opening are put there by the
        // dialog procedure.
        ExpectItem(*dialog, IDC_METAFILE_WIDTH, kEdit, box, layout.widthEdit, "");
        ExpectItem(*dialog, IDC_METAFILE_HEIGHT, kEdit, box, layout.heightEdit, "");
        // Each label comes just before its box, so that its mnemonic reaches the box.
        const DialogItem &widthLabel = dialog->items[2], &heightLabel = dialog->items[4];
        EXPECT_EQ(dialog->items[3].id, IDC_METAFILE_WIDTH);
        EXPECT_EQ(dialog->items[5].id, IDC_METAFILE_HEIGHT);
        EXPECT_EQ(widthLabel.classAtom, kStatic);
        EXPECT_EQ(widthLabel.rect, layout.widthLabel);
        EXPECT_EQ(heightLabel.rect, layout.heightLabel);
        if (texts.widthLabel) EXPECT_TRUE(SameText(widthLabel.text, texts.widthLabel));
        else EXPECT_TRUE(WellFormed(widthLabel.text, false));
        if (texts.heightLabel) EXPECT_TRUE(SameText(heightLabel.text, texts.heightLabel));
        else EXPECT_TRUE(WellFormed(heightLabel.text, false));
    }
}

TEST_F(Resources, OnlyJapaneseHasTheJpegTiffAndInformationDialogs) {
    for (const Language &language : kLanguages) {
        // The Japanese table is the one that has these dialogs, and it is checked in detail after
        // the loop.
        if (language.id == 0x0411) continue;
        SCOPED_TRACE(language.tag);
        for (uint16_t id : {IDD_JPEG_OPTION, IDD_TIFF_OPTION, IDD_FILE_INFO}) {
            EXPECT_FALSE(FindDialog(library_, language.id, id)) << id;
        }
    }
    const Font japanese{9, u8"ＭＳ Ｐゴシック"};

    std::optional<DialogTemplate> jpeg = FindDialog(library_, 0x0411, IDD_JPEG_OPTION);
    // Fatal, since the checks that follow dereference the template.
    ASSERT_TRUE(jpeg);
    ExpectModalFrame(*jpeg, {73, 48, 180, 78}, japanese);
    EXPECT_TRUE(SameText(jpeg->caption, u8"JPEG 圧縮ｵﾌﾟｼｮﾝ"));
    // Together with one check for each id, the count shows that there is no further control in the
    // template.
    EXPECT_EQ(jpeg->items.size(), 7u);
    ExpectItem(*jpeg, IDC_JPEG_HINT, kStatic, kChild | SS_CENTER, {1, 6, 178, 10}, nullptr);
    ExpectItem(*jpeg, IDC_JPEG_LOW_END, kStatic, kChild, {17, 22, 20, 8}, "0");
    ExpectItem(*jpeg, IDC_JPEG_HIGH_END, kStatic, kChild, {152, 22, 20, 8}, "99");
    ExpectItem(*jpeg, IDC_JPEG_QUALITY_BAR, kScrollBar, kChild | SBS_HORZ, {17, 34, 147, 13}, "");
    // This "50" is only the template's text. The dialog replaces it on opening with the position
    // it remembers, 0 at first.
    ExpectItem(*jpeg, IDC_JPEG_QUALITY_TEXT, kStatic, kChild, {86, 49, 20, 8}, "50");
    ExpectItem(*jpeg, IDC_OK, kButton, kChild, {37, 58, 40, 14}, "OK");
    ExpectItem(*jpeg, IDC_CANCEL, kButton, kChild, {102, 58, 40, 14}, nullptr);

    std::optional<DialogTemplate> tiff = FindDialog(library_, 0x0411, IDD_TIFF_OPTION);
    ASSERT_TRUE(tiff);
    ExpectModalFrame(*tiff, {6, 18, 195, 134}, japanese);
    EXPECT_TRUE(WellFormed(tiff->caption, false));
    // Seven radio buttons, OK and Cancel.
    EXPECT_EQ(tiff->items.size(), 9u);
    // With this style the system clears the other buttons of the group when one is clicked, which
    // is how the TIFF dialog test finds just one of them checked.
    const uint32_t radio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
    ExpectItem(*tiff, IDC_TIFF_NONE, kButton, radio, {24, 12, 64, 12}, u8"圧縮なし(&U)");
    ExpectItem(*tiff, IDC_TIFF_PACKBITS, kButton, radio, {24, 29, 56, 10}, "&PACKEDBITS");
    ExpectItem(*tiff, IDC_TIFF_LZW, kButton, radio, {24, 44, 29, 10}, "&LZW ");
    ExpectItem(*tiff, IDC_TIFF_2D, kButton, radio, {24, 59, 25, 10}, "2&D  ");
    ExpectItem(*tiff, IDC_TIFF_HUFFMAN, kButton, radio, {112, 12, 48, 10}, "&HUFFMAN ");
    ExpectItem(*tiff, IDC_TIFF_G3_FAX, kButton, radio, {112, 36, 38, 10}, "G&3 FAX ");
    ExpectItem(*tiff, IDC_TIFF_G4_FAX, kButton, radio, {112, 60, 38, 10}, "G&4 FAX ");
    ExpectItem(*tiff, IDC_OK, kButton, kChild, {13, 100, 76, 16}, "OK");
    ExpectItem(*tiff, IDC_CANCEL, kButton, kChild, {105, 100, 76, 16}, nullptr);

    std::optional<DialogTemplate> info = FindDialog(library_, 0x0411, IDD_FILE_INFO);
    ASSERT_TRUE(info);
    ExpectModalFrame(*info, {30, 40, 136, 109}, japanese);
    EXPECT_TRUE(SameText(info->caption, u8"ﾌｧｲﾙ情報"));
    // Five labels, five values and the OK button; this dialog has no Cancel.
    EXPECT_EQ(info->items.size(), 11u);
    ExpectItem(*info, IDC_INFO_SIZE_LABEL, kStatic, kChild, {6, 6, 62, 10}, nullptr);
    ExpectItem(*info, IDC_INFO_DEPTH_LABEL, kStatic, kChild, {6, 23, 64, 10}, nullptr);
    ExpectItem(*info, IDC_INFO_RAW_SIZE_LABEL, kStatic, kChild, {6, 40, 52, 10}, u8"ｵﾘｼﾞﾅﾙｻｲｽﾞ：");
    ExpectItem(*info, IDC_INFO_FILE_SIZE_LABEL, kStatic, kChild, {6, 57, 63, 10}, u8"圧縮後のｻｲｽﾞ:");
    ExpectItem(*info, IDC_INFO_RATIO_LABEL, kStatic, kChild, {5, 74, 71, 10}, u8"圧縮率：");
    // The five value fields hold the same filler text in the template. The dialog procedure sets
    // the real values, which ExpectInformation compares.
    ExpectItem(*info, IDC_INFO_SIZE, kStatic, kChild, {72, 6, 52, 8}, "Left J");
    ExpectItem(*info, IDC_INFO_DEPTH, kStatic, kChild, {73, 23, 52, 8}, "Left J");
    ExpectItem(*info, IDC_INFO_RAW_SIZE, kStatic, kChild, {58, 40, 52, 8}, "Left J");
    ExpectItem(*info, IDC_INFO_FILE_SIZE, kStatic, kChild, {74, 57, 52, 8}, "Left J");
    ExpectItem(*info, IDC_INFO_RATIO, kStatic, kChild, {81, 74, 52, 8}, "Left J");
    ExpectItem(*info, IDC_OK, kButton, kChild, {50, 91, 37, 10}, "OK");
}

}  // namespace
}  // namespace davora::testing
