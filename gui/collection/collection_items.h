// The item tree of the clip collection: one item per row of the groups table,
// each wrapping one object of the project library (a file group, a stereo
// group, a transcode or one file of a group) or none (the root, "Files").
// Items are plain objects; the model owns the root and every item its children.
#pragma once

#include "collection/collection_columns.h"

#include <quaymark/group_interfaces.h>
#include <quaymark/library_interfaces.h>
#include <quaymark/project.h>
#include <quaymark/stereo_group.h>
#include <quaymark/transcode_item.h>

#include <QString>
#include <QVariant>
#include <QVector>

#include <boost/shared_ptr.hpp>

#include <vector>

class QFileInfo;
class QWidget;

enum ItemType {
    SOURCE_IMAGE_ITEM = 1,
    SOURCE_IMAGE_COLLECTION_ITEM = 2,
    GROUP_ITEM = 3,
    STEREO_GROUP_ITEM = 4,
    TRANSCODE_ITEM = 5,
    GROUP_COLLECTION_ITEM = 6,
};

using QZAbstractGroupPtr = boost::shared_ptr<Quaymark::QZAbstractGroup>;
using QZFileGroupPtr = boost::shared_ptr<Quaymark::QZFileGroup>;
using QZTranscodePtr = boost::shared_ptr<Quaymark::QZTranscode>;
using Quaymark::StereoGroupPtr;

// The group record that pairing compares: rate, size and frame count.
struct GroupInfo {
    int rateNumerator = 0;
    int rateDenominator = 0;
    int width = 0;
    int height = 0;
    unsigned frameCount = 0;
};

class TranscodeItem;

class AbstractItem {
public:
    explicit AbstractItem(AbstractItem* parent);
    AbstractItem(const AbstractItem&) = delete;
    AbstractItem& operator=(const AbstractItem&) = delete;
    virtual ~AbstractItem();

    virtual int GetType() const = 0;
    virtual AbstractItem* GetChild(int row) const;
    virtual bool AppendChild(AbstractItem* item);
    virtual bool RemoveChild(AbstractItem* item);
    virtual bool RemoveAllChildren();
    virtual int GetChildCount() const;
    virtual int GetRow();
    virtual AbstractItem* GetParent() const;
    virtual void SetParent(AbstractItem* item);
    virtual Qt::ItemFlags Flags(int column) const = 0;
    virtual QVariant Data(int column, int role) const = 0;
    virtual bool SetData(const QVariant& value, int column, int role) = 0;
    virtual void Sort(int column, Qt::SortOrder order);
    // The library's request handle (pointer-sized); null when nothing was started.
    virtual void* Preview(unsigned frame, Quaymark::QZReadImageCallback* callback) = 0;
    virtual bool GetFrameCount(int& count) const;
    virtual bool CanEditBurnIn() const;
    virtual bool CanApplyLUT() const;
    virtual bool CanAddTranscode() const;
    // Creates the transcode in the library and appends its row; false, no row, on refusal.
    virtual bool AddTranscode();
    // The same without appending: the new row, or null when the library refused.
    virtual TranscodeItem* CreateTranscodeItem();
    virtual bool CanTranscode() const;
    virtual bool CanExtractData() const;
    virtual bool isCreateStereoGroupPossible(GroupInfo& info) const;
    virtual bool IsTranscoded() const;
    virtual int GetNextTranscodeNumber();
    virtual QZAbstractGroupPtr GetGroupPtr() const;
    virtual QZTranscodePtr GetTranscodePtr() const;
    virtual const Quaymark::CFileInfo* GetFileInfo(int index);
    virtual void SetIndex(int index);
    virtual void ResetRow();
    // Runs the row's transcode with its progress dialog titled "(position of total)";
    // the library's result (0 succeeded, 1 canceled, 2 failed, 4 not writable).
    // Every row but a transcode answers 2 without doing anything.
    virtual int Transcode(QWidget* parent, int position, int total);
    // Writes the row's batch-transcode file (and the schema beside it when asked);
    // every row but a transcode answers false without doing anything.
    virtual bool CreateBatchTranscode(QWidget* parent, const QFileInfo& batchFile, bool writeSchema);

    int m_nCurrentFrame = 0;

protected:
    QVector<AbstractItem*> m_Children;
    AbstractItem* m_pParent;
    int m_nRow = -1;
};

class GroupCollectionItem : public AbstractItem {
public:
    GroupCollectionItem();
    int GetType() const override { return GROUP_COLLECTION_ITEM; }
    Qt::ItemFlags Flags(int column) const override;
    QVariant Data(int column, int role) const override;
    bool SetData(const QVariant&, int, int) override { return false; }
    void* Preview(unsigned, Quaymark::QZReadImageCallback*) override { return nullptr; }
    // Pairs two top-level group rows in the current project; true when the
    // library made the stereo group, which is handed out.
    bool CreateStereoGroup(AbstractItem* in_pLeftItem, AbstractItem* in_pRightItem, StereoGroupPtr& out);
};

class AbstractGroupItem : public AbstractItem {
public:
    explicit AbstractGroupItem(AbstractItem* parent);
    Qt::ItemFlags Flags(int column) const override;
    QVariant Data(int column, int role) const override;
    bool SetData(const QVariant& value, int column, int role) override;
    void Sort(int column, Qt::SortOrder order) override;
    void* Preview(unsigned frame, Quaymark::QZReadImageCallback* callback) override;
    bool CanEditBurnIn() const override { return true; }
    bool CanAddTranscode() const override { return true; }
    bool CanExtractData() const override { return true; }
    TranscodeItem* CreateTranscodeItem() override;
    int GetNextTranscodeNumber() override { return m_nNextTranscodeNumber++; }

    virtual void LoadTranscodes();
    virtual QString GetOutputExtension() const;
    virtual unsigned GetDuplicateCount() const = 0;
    virtual QString GetSourcePath() const = 0;
    virtual QVariant GetNameDecoration() const = 0;
    virtual QVariant GetStereoModeData(int role) const = 0;
    virtual bool SetStereoModeData(int role, const QVariant& value) = 0;
    virtual bool IsStereo() const = 0;

protected:
    // The clip's name and frame count, asked of the group object itself.
    virtual QString GroupName() const = 0;
    virtual unsigned GroupFrameCount() const = 0;

private:
    int m_nNextTranscodeNumber = 1;
};

class GroupItem : public AbstractGroupItem {
public:
    GroupItem(const QZFileGroupPtr& group, AbstractItem* parent);
    int GetType() const override { return GROUP_ITEM; }
    QZAbstractGroupPtr GetGroupPtr() const override { return m_spFileGroup; }
    bool isCreateStereoGroupPossible(GroupInfo& info) const override;
    unsigned GetDuplicateCount() const override;
    QString GetSourcePath() const override;
    QVariant GetNameDecoration() const override { return QVariant(); }
    QVariant GetStereoModeData(int) const override { return QVariant(); }
    bool SetStereoModeData(int, const QVariant&) override { return false; }
    bool IsStereo() const override { return false; }
    const QZFileGroupPtr& GetFileGroup() const { return m_spFileGroup; }

protected:
    QString GroupName() const override;
    unsigned GroupFrameCount() const override;

private:
    QZFileGroupPtr m_spFileGroup;
};

class StereoGroupItem : public AbstractGroupItem {
public:
    StereoGroupItem(const StereoGroupPtr& group, AbstractItem* parent);
    int GetType() const override { return STEREO_GROUP_ITEM; }
    QZAbstractGroupPtr GetGroupPtr() const override { return m_spStereoGroup; }
    unsigned GetDuplicateCount() const override { return 0; }
    QString GetSourcePath() const override { return QString(); }
    QVariant GetNameDecoration() const override;
    QVariant GetStereoModeData(int role) const override;
    bool SetStereoModeData(int role, const QVariant& value) override;
    bool IsStereo() const override { return true; }
    const StereoGroupPtr& GetStereoGroup() const { return m_spStereoGroup; }
    // The two eyes as file groups; false when either is missing.
    static bool GetEyes(const StereoGroupPtr& group, QZFileGroupPtr& left, QZFileGroupPtr& right);

protected:
    QString GroupName() const override;
    unsigned GroupFrameCount() const override;

private:
    StereoGroupPtr m_spStereoGroup;
};

class TranscodeItem : public AbstractItem {
public:
    TranscodeItem(AbstractItem* parent, const QZTranscodePtr& transcode);
    int GetType() const override { return TRANSCODE_ITEM; }
    Qt::ItemFlags Flags(int column) const override;
    QVariant Data(int column, int role) const override;
    bool SetData(const QVariant& value, int column, int role) override;
    void* Preview(unsigned frame, Quaymark::QZReadImageCallback* callback) override;
    bool CanEditBurnIn() const override { return CanTranscode(); }
    bool CanAddTranscode() const override { return true; }
    TranscodeItem* CreateTranscodeItem() override;
    bool AddTranscode() override;
    bool CanTranscode() const override;
    bool IsTranscoded() const override;
    QZTranscodePtr GetTranscodePtr() const override { return m_spTranscode; }
    virtual QString GetOutputExtension() const;
    int Transcode(QWidget* parent, int position, int total) override;
    bool CreateBatchTranscode(QWidget* parent, const QFileInfo& batchFile, bool writeSchema) override;

    static void LoadLastPath();
    static void SaveLastPath();
    static void ResetLastPath();
    static QString GetLastPath();
    static void SetLastPath(const QString& path);

    // The status column's text of a status code.
    static QString StatusText(int status);

private:
    bool Rename(const QString& name);
    bool MoveToFolder(const QString& folder);

    QZTranscodePtr m_spTranscode;
    QString m_Name;
    static QString s_LastPath;
};

class SourceImageItem : public AbstractItem {
public:
    explicit SourceImageItem(AbstractItem* parent);
    int GetType() const override { return SOURCE_IMAGE_ITEM; }
    Qt::ItemFlags Flags(int column) const override;
    QVariant Data(int column, int role) const override;
    bool SetData(const QVariant&, int, int) override { return false; }
    void* Preview(unsigned frame, Quaymark::QZReadImageCallback* callback) override;
    bool GetFrameCount(int& count) const override;
    void SetIndex(int index) override { m_nIndex = index; }

private:
    int m_nIndex = -1;
};

class SourceImageCollectionItem : public AbstractItem {
public:
    explicit SourceImageCollectionItem(AbstractItem* parent);
    int GetType() const override { return SOURCE_IMAGE_COLLECTION_ITEM; }
    Qt::ItemFlags Flags(int column) const override;
    QVariant Data(int column, int role) const override;
    bool SetData(const QVariant&, int, int) override { return false; }
    void* Preview(unsigned frame, Quaymark::QZReadImageCallback* callback) override;
    const Quaymark::CFileInfo* GetFileInfo(int index) override;

private:
    std::vector<Quaymark::CFileInfo> m_FileInfos;
};
