// The device's task store (Pocket Outlook object model): an in-process server of class
// CLSID_Application, reached through IPOutlookApp2.
#pragma once
#include "oleauto.h"
#include "windef.h"

#ifndef RC_INVOKED
// {05058F23-20BE-11D2-8F18-0000F87A4335}
inline constexpr CLSID CLSID_Application = {0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
// {AF7D0DC7-3D35-424B-AA60-27A38B8B629E}
inline constexpr IID IID_IPOutlookApp2 = {0xAF7D0DC7, 0x3D35, 0x424B, {0xAA, 0x60, 0x27, 0xA3, 0x8B, 0x8B, 0x62, 0x9E}};
// {D9F1DC09-FD87-455A-ACE6-D18235322ED0}
inline constexpr IID IID_IFolder = {0xD9F1DC09, 0xFD87, 0x455A, {0xAC, 0xE6, 0xD1, 0x82, 0x35, 0x32, 0x2E, 0xD0}};
// {165A07B1-0998-4F3B-AD33-1119199C08AD}
inline constexpr IID IID_IPOutlookItemCollection = {0x165A07B1, 0x0998, 0x4F3B, {0xAD, 0x33, 0x11, 0x19, 0x19, 0x9C, 0x08, 0xAD}};
// {ECF574A8-7C52-40A9-ADE1-1567D22C2B21}
inline constexpr IID IID_ITask = {0xECF574A8, 0x7C52, 0x40A9, {0xAD, 0xE1, 0x15, 0x67, 0xD2, 0x2C, 0x2B, 0x21}};
// {752320F1-27DF-4D46-BB96-A66C0F112C8A}
inline constexpr IID IID_IItem = {0x752320F1, 0x27DF, 0x4D46, {0xBB, 0x96, 0xA6, 0x6C, 0x0F, 0x11, 0x2C, 0x8A}};

typedef LONG CEOID;

enum OlDefaultFolders {
    olFolderTasks = 13,
};

enum OlItemType {
    olTaskItem = 3,
};

enum OlImportance {
    olImportanceLow = 0,
    olImportanceNormal = 1,
    olImportanceHigh = 2,
};

// A task's dates use 1 January 4501 to mean "no date".
#define POOM_NO_DATE 949998.0

struct IFolder;
struct IPOutlookItemCollection;
struct ITask;
struct IItem;

struct IPOutlookApp2 : public IDispatch {
    // The window only owns any UI of the store; the call opens the store.
    virtual HRESULT STDMETHODCALLTYPE Logon(LONG_PTR hWnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE Logoff() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* pbstrVersion) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultFolder(int olFolder, IFolder** ppIFolder) = 0;
    // The new item is unsaved until Save; for olTaskItem the object returned is the ITask.
    virtual HRESULT STDMETHODCALLTYPE CreateItem(int olItem, IDispatch** ppPOutlookItem) = 0;
    // The object returned is the ITask of that oid.
    virtual HRESULT STDMETHODCALLTYPE GetItemFromOid(CEOID oid, IDispatch** ppPOutlookItem) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItemFromOidEx(CEOID oid, DWORD dwFlags, IItem** ppItem) = 0;

protected:
    ~IPOutlookApp2() = default;
};

struct IFolder : public IDispatch {
    // The folder's tasks as they are at this moment.
    virtual HRESULT STDMETHODCALLTYPE get_Items(IPOutlookItemCollection** ppolItems) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultItemType(int* polItem) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) = 0;

protected:
    ~IFolder() = default;
};

struct IPOutlookItemCollection : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(int* pnCount) = 0;
    // Positions run from 1 to the count; the object returned is the ITask at that position.
    virtual HRESULT STDMETHODCALLTYPE Item(int iIndex, IDispatch** ppolItem) = 0;
    // pwszProperty is a plain text read up to its terminator: "[DueDate]", "[Categories]",
    // "[Subject]", "[Importance]", "[StartDate]", "[Complete]" or "[Oid]". The sort is stable.
    virtual HRESULT STDMETHODCALLTYPE Sort(LPCWSTR pwszProperty, VARIANT_BOOL fDescending) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) = 0;

protected:
    ~IPOutlookItemCollection() = default;
};

struct ITask : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Oid(LONG* plOid) = 0;
    // Texts given to put_ are read up to their terminator; those received are BSTRs for the
    // caller to free with SysFreeString.
    virtual HRESULT STDMETHODCALLTYPE get_Subject(BSTR* pbstrSubject) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Subject(BSTR pwszSubject) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Categories(BSTR* pbstrCategories) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Categories(BSTR pwszCategories) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Body(BSTR* pbstrBody) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Body(BSTR pwszBody) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DueDate(DATE* pdate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DueDate(DATE date) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StartDate(DATE* pdate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StartDate(DATE date) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReminderTime(DATE* pdate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReminderTime(DATE date) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReminderSet(VARIANT_BOOL* pfReminderSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReminderSet(VARIANT_BOOL fReminderSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Complete(VARIANT_BOOL* pfComplete) = 0;
    // Completing a task without a date completed gives it today's date.
    virtual HRESULT STDMETHODCALLTYPE put_Complete(VARIANT_BOOL fComplete) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DateCompleted(DATE* pdate) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DateCompleted(DATE date) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Importance(LONG* plImportance) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Importance(LONG lImportance) = 0;
    // Writes a new or changed task in one transaction; durable when it returns.
    virtual HRESULT STDMETHODCALLTYPE Save() = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) = 0;

protected:
    ~ITask() = default;
};

struct IItem : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Oid(CEOID* pOid) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save() = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete() = 0;
    // Shows the store's task form; returns once the user has closed it, changes stored.
    virtual HRESULT STDMETHODCALLTYPE Edit(HWND hwndParent) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Application(IPOutlookApp2** ppolApp) = 0;

protected:
    ~IItem() = default;
};
#endif
