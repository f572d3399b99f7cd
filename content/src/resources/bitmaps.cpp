// The module's bitmap resources. The bitmap files are compiled in as Qt
// resources and registered under the module's handle while it is loaded, in
// the form a Windows module carries them: packed, without the file header.
#include "module.h"

#include <platform/resource.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// The resource's registration function lives at global scope.
static void InitModuleBitmaps()
{
    Q_INIT_RESOURCE(dovrik_bitmaps);
}

namespace dovrik {

namespace {

struct BitmapRow {
    UINT id;
    const char* path;
};

const BitmapRow kBitmaps[] = {
    {IDB_ANIMATION_CURVE, ":/dovrik/bitmaps/anim_curve.bmp"},
};

constexpr qsizetype kBitmapFileHeader = 14;

// The bitmaps are the module's from load to unload; the resources are
// initialised here first, as static objects of the module start in no fixed
// order.
struct BitmapTableLifetime {
    BitmapTableLifetime()
    {
        InitModuleBitmaps();
        for (const BitmapRow& row : kBitmaps) {
            QFile file(QString::fromLatin1(row.path));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (bytes.size() <= kBitmapFileHeader || !bytes.startsWith("BM"))
                continue;
            platform::RegisterBitmapResource(ModuleInstance(), row.id,
                                             reinterpret_cast<const BYTE*>(bytes.constData()) + kBitmapFileHeader,
                                             static_cast<std::size_t>(bytes.size() - kBitmapFileHeader));
        }
    }
    ~BitmapTableLifetime() { platform::UnregisterBitmapResources(ModuleInstance()); }
} g_bitmaps;

} // namespace

} // namespace dovrik
