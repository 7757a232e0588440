// The module's COM entry points and class objects.
#include "dll_fixture.h"

using namespace dlltest;

namespace {

// {0E3C6A3B-1B2C-4D5E-8F90-A1B2C3D4E5F6}: no class of this module.
const CLSID kOtherClass = {0x0E3C6A3B, 0x1B2C, 0x4D5E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

}  // namespace

TEST(ComServer, ExportsTheFourEntryPoints)
{
    // EXPECT rather than ASSERT, so one missing entry point does not hide the result for the
    // others.
    EXPECT_NE(Dll().getClassObject, nullptr);
    EXPECT_NE(Dll().canUnloadNow, nullptr);
    EXPECT_NE(Dll().registerServer, nullptr);
    EXPECT_NE(Dll().unregisterServer, nullptr);
}

TEST(ComServer, GetClassObjectErrors)
{
    // The output starts non-null, so reading null after the refusal shows that the call itself
    // cleared it.
    void *p = (void *)1;
    EXPECT_EQ(Dll().getClassObject(kOtherClass, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = (void *)1;
    // A class object that does not answer the IID: not available, and it stays cached.
    EXPECT_EQ(Dll().getClassObject(kPlugInClass, IID_IMidiPlugIn, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    // The class and the IID are both good here, so the error can only come from the missing output
    // pointer.
    EXPECT_EQ(Dll().getClassObject(kPlugInClass, IID_IClassFactory, nullptr), E_POINTER);
}

TEST(ComServer, ClassObjectIsCachedAndCounted)
{
    IClassFactory *a = nullptr, *b = nullptr;
    ASSERT_EQ(Dll().getClassObject(kPageClass, IID_IClassFactory, (void **)&a), S_OK);
    ASSERT_EQ(Dll().getClassObject(kPageClass, IID_IClassFactory, (void **)&b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(testhost::RefCount(a), 3u);   // the cache's and ours
    IUnknown *unknown = nullptr;
    EXPECT_EQ(a->QueryInterface(IID_IUnknown, (void **)&unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown *>(a));
    unknown->Release();
    void *p = (void *)1;
    EXPECT_EQ(a->QueryInterface(IID_IMidiPlugIn, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    a->Release();
    b->Release();
    IClassFactory *plugInFactory = nullptr;
    // IClassFactory derives directly from IUnknown, so the pointer returned for IID_IUnknown can
    // be held, compared and released through this type.
    ASSERT_EQ(Dll().getClassObject(kPlugInClass, IID_IUnknown, (void **)&plugInFactory), S_OK);
    // Our references to the page's class object are gone, but the cache still holds one. Its
    // address is therefore still taken, and a different address means a different object.
    EXPECT_NE(static_cast<IUnknown *>(plugInFactory), static_cast<IUnknown *>(a));
    plugInFactory->Release();
}

TEST(ComServer, LockServerAndCanUnloadNow)
{
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
    IClassFactory *f = nullptr;
    ASSERT_EQ(Dll().getClassObject(kPlugInClass, IID_IClassFactory, (void **)&f), S_OK);
    // A class object held outside the cache keeps the module.
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);   // at 0: stays 0
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    f->Release();
    // Only the lock can hold the module now, as f is released. The count went 0, 0, 1; had the
    // first FALSE taken it to -1, the TRUE would have brought it to 0 and this would answer S_OK.
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
    // The unlock goes through a newly fetched pointer: the lock outlives the reference it was made
    // with.
    ASSERT_EQ(Dll().getClassObject(kPlugInClass, IID_IClassFactory, (void **)&f), S_OK);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    f->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);   // the FALSE at 0 did not go below 0

    // The same lock and unlock through the other class's factory, which must hold the module in
    // the same way.
    ASSERT_EQ(Dll().getClassObject(kPageClass, IID_IClassFactory, (void **)&f), S_OK);
    f->LockServer(TRUE);
    f->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
    ASSERT_EQ(Dll().getClassObject(kPageClass, IID_IClassFactory, (void **)&f), S_OK);
    f->LockServer(FALSE);
    f->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
}

TEST(ComServer, LiveObjectsKeepTheModule)
{
    IMidiPlugIn *plugIn = CreatePlugIn();
    ASSERT_NE(plugIn, nullptr);
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
    ISpecifyPropertyPages *pages = nullptr;
    ASSERT_EQ(plugIn->QueryInterface(IID_ISpecifyPropertyPages, (void **)&pages), S_OK);
    // From here the plug-in lives only through the reference held in pages.
    plugIn->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);   // the tear-off keeps its owner
    pages->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);

    IClassFactory *f = nullptr;
    ASSERT_EQ(Dll().getClassObject(kPageClass, IID_IClassFactory, (void **)&f), S_OK);
    IPropertyPage *page = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IPropertyPage, (void **)&page), S_OK);
    // The factory goes before the check, since holding it would also give S_FALSE; the answer then
    // depends on the page alone.
    f->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_FALSE);
    page->Release();
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
}

TEST(ComServer, CreateInstanceRefusedLeavesNothing)
{
    IClassFactory *f = nullptr;
    ASSERT_EQ(Dll().getClassObject(kPlugInClass, IID_IClassFactory, (void **)&f), S_OK);
    void *p = (void *)1;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    IUnknown *unknown = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IUnknown, (void **)&unknown), S_OK);
    ASSERT_NE(unknown, nullptr);
    // A count of 1 means creation left no reference of its own, so the single Release below
    // destroys the object.
    EXPECT_EQ(testhost::RefCount(unknown), 1u);
    unknown->Release();
    f->Release();

    ASSERT_EQ(Dll().getClassObject(kPageClass, IID_IClassFactory, (void **)&f), S_OK);
    p = (void *)1;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IMidiPlugIn, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    f->Release();
    // Covers both refused calls: an instance left behind by either would still count as a live
    // object and give S_FALSE.
    EXPECT_EQ(Dll().canUnloadNow(), S_OK);
}
