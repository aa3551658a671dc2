// Power on the bus device and on the children.
//
// A system power IRP goes down first; on its way back the bus device asks
// the power manager for the device power IRP that the capabilities map the
// system state to, and completes the system IRP when that one is done.
#include "Modules/WhQDSBus/BusDriver.h"

namespace {

// Looks the system state up in the device's capability table and falls back when the table says
// nothing. With an unspecified entry, PowerSystemSleeping3 gives PowerDeviceD3 and
// PowerSystemWorking gives PowerDeviceD0.
DEVICE_POWER_STATE MapSystemState(FdoExtension* fdo, SYSTEM_POWER_STATE system) {
  // The bound keeps a state at or past PowerSystemMaximum from indexing beyond the table; it takes
  // the fallback below and so ends as D3.
  DEVICE_POWER_STATE d = system < PowerSystemMaximum ? fdo->capabilities.DeviceState[system] : PowerDeviceUnspecified;
  // Capabilities not queried yet: working means on, anything else off.
  if (d == PowerDeviceUnspecified) d = system == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
  return d;
}

// Works only while the bus device's own stack location is the current one, so it must be called
// before the IRP is completed.
FdoExtension* FdoOfIrp(PIRP irp) {
  return static_cast<FdoExtension*>(IoGetCurrentIrpStackLocation(irp)->DeviceObject->DeviceExtension);
}

// Second half of FdoSystemPowerComplete: the device power IRP is done, so the system IRP held back
// there gets its status and is completed.
void FdoDevicePowerDone(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status) {
  auto* systemIrp = static_cast<PIRP>(context);
  // Fetched first, because the IRP must not be touched after IoCompleteRequest and the release at
  // the end still needs the extension.
  FdoExtension* fdo = FdoOfIrp(systemIrp);
  PoStartNextPowerIrp(systemIrp);
  systemIrp->IoStatus.Status = status->Status;
  IoCompleteRequest(systemIrp, IO_NO_INCREMENT);
  FdoRelease(fdo);
}

// Runs when the lower drivers are done with a system set or query. On success it keeps the IRP and
// asks for a matching device power IRP; otherwise it lets the IRP go on up and drops the reference
// that FdoDispatchPower took.
NTSTATUS FdoSystemPowerComplete(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  auto* fdo = static_cast<FdoExtension*>(device->DeviceExtension);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  NTSTATUS status = irp->IoStatus.Status;
  if (NT_SUCCESS(status)) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    SYSTEM_POWER_STATE system = stack->Parameters.Power.State.SystemState;
    // A query only asks whether the change is possible, so the recorded state moves on a set
    // alone.
    if (stack->MinorFunction == IRP_MN_SET_POWER) fdo->systemPower = system;
    POWER_STATE state;
    state.DeviceState = MapSystemState(fdo, system);
    status = PoRequestPowerIrp(fdo->physical, stack->MinorFunction, state, FdoDevicePowerDone, irp, nullptr);
    // Stops the completion here: the system IRP and the reference on the bus device now belong to
    // FdoDevicePowerDone, which may already have run, so neither is touched again.
    if (NT_SUCCESS(status)) return STATUS_MORE_PROCESSING_REQUIRED;
    // No device IRP: the system IRP ends here with the failure, instead of
    // staying pending for ever.
    irp->IoStatus.Status = status;
  }
  PoStartNextPowerIrp(irp);
  FdoRelease(fdo);
  return STATUS_SUCCESS;
}

// Power is back only once the lower drivers have completed the IRP, so the transport resumes here
// and not in the dispatch routine. A failed IRP leaves the state unchanged and the transport
// paused.
NTSTATUS FdoDeviceD0Complete(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  auto* fdo = static_cast<FdoExtension*>(device->DeviceExtension);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  if (NT_SUCCESS(irp->IoStatus.Status)) {
    POWER_STATE state = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State;
    PoSetPowerState(device, DevicePowerState, state);
    fdo->devicePower = state.DeviceState;
    TransportResume(fdo);
  }
  PoStartNextPowerIrp(irp);
  FdoRelease(fdo);
  return STATUS_SUCCESS;
}

// Only records and reports the lower state; the transport was already paused by FdoDispatchPower
// before the IRP went down.
NTSTATUS FdoDeviceLowComplete(PDEVICE_OBJECT device, PIRP irp, PVOID) {
  auto* fdo = static_cast<FdoExtension*>(device->DeviceExtension);
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  if (NT_SUCCESS(irp->IoStatus.Status)) {
    POWER_STATE state = IoGetCurrentIrpStackLocation(irp)->Parameters.Power.State;
    fdo->devicePower = state.DeviceState;
    PoSetPowerState(device, DevicePowerState, state);
  }
  PoStartNextPowerIrp(irp);
  FdoRelease(fdo);
  return STATUS_SUCCESS;
}

// Hands the caller's reference on the bus device over to the completion routine. The IRP is marked
// pending up front because STATUS_PENDING is returned whatever the lower driver answers.
NTSTATUS ForwardWithCompletion(FdoExtension* fdo, PIRP irp, PIO_COMPLETION_ROUTINE routine) {
  IoMarkIrpPending(irp);
  IoCopyCurrentIrpStackLocationToNext(irp);
  // Called on success, error and cancel alike, since the routine is what releases the reference
  // and starts the next power IRP.
  IoSetCompletionRoutine(irp, routine, nullptr, TRUE, TRUE, TRUE);
  PoCallDriver(fdo->lower, irp);
  return STATUS_PENDING;
}

}  // namespace

// Each path must give back the reference taken here: the forwarded set and query IRPs do it in
// their completion routine, the rest at the end of this function.
NTSTATUS FdoDispatchPower(FdoExtension* fdo, PIRP irp) {
  if (!FdoAcquire(fdo)) {
    PoStartNextPowerIrp(irp);
    return BusCompleteRequest(irp, STATUS_DELETE_PENDING, 0);
  }
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  bool setOrQuery = stack->MinorFunction == IRP_MN_SET_POWER || stack->MinorFunction == IRP_MN_QUERY_POWER;
  if (setOrQuery && stack->Parameters.Power.Type == SystemPowerState)
    return ForwardWithCompletion(fdo, irp, FdoSystemPowerComplete);
  if (stack->MinorFunction == IRP_MN_SET_POWER && stack->Parameters.Power.Type == DevicePowerState) {
    if (stack->Parameters.Power.State.DeviceState == PowerDeviceD0)
      return ForwardWithCompletion(fdo, irp, FdoDeviceD0Complete);
    // Waits for the exchange in progress before the lower drivers take the power away. With false
    // the waiting requests stay queued until TransportResume.
    TransportPause(fdo, false);
    return ForwardWithCompletion(fdo, irp, FdoDeviceLowComplete);
  }
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  NTSTATUS status = PoCallDriver(fdo->lower, irp);
  FdoRelease(fdo);
  return status;
}

// A child has no driver below it, so the IRP is completed here and not passed on. The parent is
// held meanwhile.
NTSTATUS PdoDispatchPower(PdoExtension* pdo, PIRP irp) {
  FdoExtension* fdo = pdo->parent;
  if (!FdoAcquire(fdo)) {
    PoStartNextPowerIrp(irp);
    return BusCompleteRequest(irp, STATUS_DELETE_PENDING, 0);
  }
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Minor codes not handled below complete with the status they arrived with.
  NTSTATUS status = irp->IoStatus.Status;
  switch (stack->MinorFunction) {
    case IRP_MN_WAIT_WAKE:
    case IRP_MN_POWER_SEQUENCE:
      status = STATUS_NOT_IMPLEMENTED;
      break;
    case IRP_MN_SET_POWER:
      if (stack->Parameters.Power.Type == SystemPowerState) {
        pdo->systemPower = stack->Parameters.Power.State.SystemState;
        status = STATUS_SUCCESS;
      } else if (stack->Parameters.Power.Type == DevicePowerState) {
        pdo->devicePower = stack->Parameters.Power.State.DeviceState;
        PoSetPowerState(pdo->self, DevicePowerState, stack->Parameters.Power.State);
        status = STATUS_SUCCESS;
      } else {
        status = STATUS_NOT_IMPLEMENTED;
      }
      break;
    case IRP_MN_QUERY_POWER:
      status = (stack->Parameters.Power.Type == SystemPowerState || stack->Parameters.Power.Type == DevicePowerState)
                   ? STATUS_SUCCESS
                   : STATUS_NOT_IMPLEMENTED;
      break;
    default:
      break;
  }
  PoStartNextPowerIrp(irp);
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  FdoRelease(fdo);
  // The local copy is returned because the IRP is no longer ours once completed.
  return status;
}
