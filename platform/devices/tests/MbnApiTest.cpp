// The simulated Mobile Broadband interface manager: list, ready states and
// events raised on a thread of their own.
#include "platform/devices/MbnApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace platform::devices {
namespace {

// A sink with both event faces, recording what arrives and on which thread.
class Sink final : public IMbnInterfaceManagerEvents, public IMbnInterfaceEvents {
 public:
  struct Event {
    std::string what;
    std::u16string id;
    pid_t thread;
  };
  // Both event interfaces are bases of this class, so each cast hands out a different base
  // pointer. IUnknown takes the manager face, giving one identity whichever face is asked. The out
  // pointer is cleared first, so a refused interface leaves null behind and takes no reference.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IMbnInterfaceManagerEvents)
      *object = static_cast<IMbnInterfaceManagerEvents*>(this);
    else if (iid == IID_IMbnInterfaceEvents && withInterfaceEvents)
      *object = static_cast<IMbnInterfaceEvents*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // The count is only kept and reported. Sinks live on a test's stack, so reaching zero must not
  // delete them, and starting at zero makes refs equal the number of references others hold.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT OnInterfaceArrival(IMbnInterface* i) override { return Record("arrival", i); }
  HRESULT OnInterfaceRemoval(IMbnInterface* i) override { return Record("removal", i); }
  HRESULT OnReadyStateChange(IMbnInterface* i) override { return Record("ready", i); }
  HRESULT OnInterfaceCapabilityAvailable(IMbnInterface*) override { return S_OK; }
  HRESULT OnSubscriberInformationChange(IMbnInterface*) override { return S_OK; }
  HRESULT OnEmergencyModeChange(IMbnInterface*) override { return S_OK; }
  HRESULT OnHomeProviderAvailable(IMbnInterface*) override { return S_OK; }
  HRESULT OnPreferredProvidersChange(IMbnInterface*) override { return S_OK; }
  HRESULT OnSetPreferredProvidersComplete(IMbnInterface*, ULONG, HRESULT) override { return S_OK; }
  HRESULT OnScanNetworkComplete(IMbnInterface*, ULONG, HRESULT) override { return S_OK; }

  // Copies and clears under one lock, so an event recorded meanwhile lands either in this result
  // or in the next one.
  std::vector<Event> Take() {
    std::lock_guard<std::mutex> guard(lock);
    auto out = events;
    events.clear();
    return out;
  }
  std::atomic<ULONG> refs{0};
  // When false, QueryInterface denies IMbnInterfaceEvents. It has to be set before Advise, which
  // is when the connection point asks.
  bool withInterfaceEvents = true;

 private:
  // Runs on whichever thread delivers the event, so gettid() here names the delivering thread. The
  // id string is copied into the Event before the BSTR, which the getter's caller owns, is freed.
  HRESULT Record(const char* what, IMbnInterface* i) {
    BSTR id = nullptr;
    i->get_InterfaceID(&id);
    std::lock_guard<std::mutex> guard(lock);
    events.push_back({what, id, gettid()});
    SysFreeString(id);
    return S_OK;
  }
  std::mutex lock;
  std::vector<Event> events;
};

// The simulated interfaces are process-wide state behind the mbn functions, so each test resets
// them before creating its manager and again when it ends.
class MbnApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mbn::Reset();
    ASSERT_EQ(CreateMbnInterfaceManager(IID_IMbnInterfaceManager, reinterpret_cast<void**>(&manager_)), S_OK);
  }
  // Outstanding events are waited for before the manager is released, and the simulation is reset
  // last. A test that released the manager itself must have set manager_ to null.
  void TearDown() override {
    mbn::WaitForEvents();
    if (manager_) manager_->Release();
    mbn::Reset();
  }
  // The interfaces as "id=state".
  std::vector<std::u16string> List() {
    SAFEARRAY* array = nullptr;
    std::vector<std::u16string> out;
    // A failed call gives an empty list, so a caller cannot tell "no interfaces" from another
    // error here.
    if (FAILED(manager_->GetInterfaces(&array))) return out;
    LONG low = 0;
    LONG high = 0;
    SafeArrayGetLBound(array, 1, &low);
    SafeArrayGetUBound(array, 1, &high);
    // The upper bound is the last valid index, not a count, hence <=. One interface with bounds 0
    // and 0 gives one pass.
    for (LONG i = low; i <= high; ++i) {
      IUnknown* item = nullptr;
      EXPECT_EQ(SafeArrayGetElement(array, &i, &item), S_OK);
      IMbnInterface* face = nullptr;
      EXPECT_EQ(item->QueryInterface(IID_IMbnInterface, reinterpret_cast<void**>(&face)), S_OK);
      BSTR id = nullptr;
      MBN_READY_STATE state = MBN_READY_STATE_FAILURE;
      face->get_InterfaceID(&id);
      face->GetReadyState(&state);
      // The state is written as one character, so this works for values 0 to 9: state 1 gives
      // "=1".
      out.push_back(std::u16string(id) + u"=" + static_cast<char16_t>(u'0' + state));
      SysFreeString(id);
      face->Release();
      item->Release();
    }
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    return out;
  }
  IMbnInterfaceManager* manager_ = nullptr;
};

TEST_F(MbnApiTest, NoInterfacesByDefault) {
  // Starting from a non-null value proves that the failing call clears the pointer. Having no
  // interfaces is reported as an error, not as an empty array.
  SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(0x1);
  EXPECT_EQ(manager_->GetInterfaces(&array), static_cast<HRESULT>(0x80070490u));
  EXPECT_EQ(array, nullptr);
}

TEST_F(MbnApiTest, ListCarriesIdsAndReadyStates) {
  mbn::AddInterface(u"{AAAA0000-0000-0000-0000-000000000001}", MBN_READY_STATE_INITIALIZED);
  mbn::AddInterface(u"{AAAA0000-0000-0000-0000-000000000002}", MBN_READY_STATE_OFF);
  EXPECT_EQ(List(), (std::vector<std::u16string>{u"{AAAA0000-0000-0000-0000-000000000001}=1",
                                                 u"{AAAA0000-0000-0000-0000-000000000002}=0"}));
  // The forced result wins although two interfaces are still present.
  mbn::SetInterfaceQueryResult(E_FAIL);
  SAFEARRAY* array = nullptr;
  EXPECT_EQ(manager_->GetInterfaces(&array), E_FAIL);
}

TEST_F(MbnApiTest, SafeArrayBoundsAndErrors) {
  mbn::AddInterface(u"{1}", MBN_READY_STATE_INITIALIZED);
  SAFEARRAY* array = nullptr;
  ASSERT_EQ(manager_->GetInterfaces(&array), S_OK);
  LONG bound = 0;
  // The array has a single dimension, numbered from 1, so asking for dimension 2 is a bad index.
  // With one interface in it, element index 1 is already past the end.
  EXPECT_EQ(SafeArrayGetLBound(array, 2, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, nullptr), E_INVALIDARG);
  LONG past = 1;
  IUnknown* item = nullptr;
  EXPECT_EQ(SafeArrayGetElement(array, &past, &item), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  BSTR text = SysAllocString(u"abc");
  EXPECT_EQ(SysStringLen(text), 3u);
  SysFreeString(text);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST_F(MbnApiTest, EventsReachAdvisedSinksOnAnotherThread) {
  Sink sink;
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(manager_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  IConnectionPoint* managerPoint = nullptr;
  IConnectionPoint* interfacePoint = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(IID_IMbnInterfaceManagerEvents, &managerPoint), S_OK);
  ASSERT_EQ(container->FindConnectionPoint(IID_IMbnInterfaceEvents, &interfacePoint), S_OK);
  IConnectionPoint* other = reinterpret_cast<IConnectionPoint*>(0x1);
  EXPECT_EQ(container->FindConnectionPoint(IID_IConnectionPoint, &other), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(other, nullptr);
  DWORD managerCookie = 0;
  DWORD interfaceCookie = 0;
  // The cast picks one of the two event bases, because a Sink converts to IUnknown ambiguously.
  // Both points receive the manager face, so the interface point has to find its own face through
  // QueryInterface.
  ASSERT_EQ(managerPoint->Advise(static_cast<IMbnInterfaceManagerEvents*>(&sink), &managerCookie), S_OK);
  ASSERT_EQ(interfacePoint->Advise(static_cast<IMbnInterfaceManagerEvents*>(&sink), &interfaceCookie), S_OK);
  // Each successful Advise keeps exactly one reference, whatever it took and dropped on the way.
  EXPECT_EQ(sink.refs, 2u);

  // Four calls make three events: arrival and removal come through the manager point, the ready
  // change through the interface point. The last call names a removed id.
  mbn::AddInterface(u"{1}", MBN_READY_STATE_OFF);
  mbn::SetReadyState(u"{1}", MBN_READY_STATE_INITIALIZED);
  mbn::RemoveInterface(u"{1}");
  mbn::SetReadyState(u"{1}", MBN_READY_STATE_OFF);  // gone: nothing
  mbn::WaitForEvents();
  auto events = sink.Take();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].what, "arrival");
  EXPECT_EQ(events[1].what, "ready");
  EXPECT_EQ(events[2].what, "removal");
  for (const auto& e : events) {
    EXPECT_EQ(e.id, u"{1}");
    EXPECT_NE(e.thread, gettid());
  }

  EXPECT_EQ(managerPoint->Unadvise(managerCookie), S_OK);
  // A cookie is good for one Unadvise; using it again finds no connection.
  EXPECT_EQ(managerPoint->Unadvise(managerCookie), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(interfacePoint->Unadvise(interfaceCookie), S_OK);
  EXPECT_EQ(sink.refs, 0u);
  mbn::AddInterface(u"{2}", MBN_READY_STATE_INITIALIZED);
  mbn::WaitForEvents();
  EXPECT_TRUE(sink.Take().empty());
  managerPoint->Release();
  interfacePoint->Release();
  container->Release();
}

TEST_F(MbnApiTest, AdviseNeedsThePointsInterface) {
  Sink sink;
  sink.withInterfaceEvents = false;
  IConnectionPointContainer* container = nullptr;
  manager_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(IID_IMbnInterfaceEvents, &point);
  DWORD cookie = 0;
  EXPECT_EQ(point->Advise(static_cast<IMbnInterfaceManagerEvents*>(&sink), &cookie), CONNECT_E_CANNOTCONNECT);
  // A refused Advise must leave no reference behind.
  EXPECT_EQ(sink.refs, 0u);
  point->Release();
  container->Release();
}

TEST_F(MbnApiTest, ReleasingTheManagerReleasesItsSinks) {
  Sink sink;
  IConnectionPointContainer* container = nullptr;
  manager_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  IConnectionPoint* point = nullptr;
  container->FindConnectionPoint(IID_IMbnInterfaceManagerEvents, &point);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IMbnInterfaceManagerEvents*>(&sink), &cookie), S_OK);
  // The point and container are released first, so the manager's own Release is the last one. The
  // sink is not unadvised, so its count can reach zero only if the manager lets go of it.
  point->Release();
  container->Release();
  manager_->Release();
  // Keeps TearDown from releasing the manager a second time.
  manager_ = nullptr;
  EXPECT_EQ(sink.refs, 0u);
}

TEST_F(MbnApiTest, CreationChecksTheInterface) {
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CreateMbnInterfaceManager(IID_IMbnInterface, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CreateMbnInterfaceManager(IID_IMbnInterfaceManager, nullptr), E_POINTER);
}

}  // namespace
}  // namespace platform::devices
