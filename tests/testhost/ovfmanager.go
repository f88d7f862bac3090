package main

import (
	"bytes"
	"encoding/xml"
	"fmt"
	"net/http"
	"reflect"
	"strconv"
	"sync"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// The OVF manager's CreateDescriptor, which the simulator lacks, describes a VM as vSphere does
// when it is given no list of exported files: each disk is one File whose href is the disk's
// device id, "/" + VM id + "/" + controller type + bus number + ":" + unit number
// ("/vm-54/VirtualLsiLogicController0:0"), referred to from the DiskSection and the disk's
// hardware item. ExtractOvfEnvironment stays the simulator's fault: a VM without an OVF
// environment.
//
//	POST /testhost/ovfdescriptor?errors=N&warnings=M  later descriptors carry N errors and M
//	                                                 warnings ("Test OVF error 1", ...)
type ovfManager struct {
	*simulator.OvfManager
}

var ovfFaults struct {
	sync.Mutex
	errors, warnings int
}

func init() {
	controlHandlers["ovfdescriptor"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		errors, err1 := strconv.Atoi(r.URL.Query().Get("errors"))
		warnings, err2 := strconv.Atoi(r.URL.Query().Get("warnings"))
		if err1 != nil || err2 != nil || errors < 0 || warnings < 0 {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		ovfFaults.Lock()
		ovfFaults.errors, ovfFaults.warnings = errors, warnings
		ovfFaults.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
}

func useOvfManager() {
	si, ok := simulator.Map.Get(vim25.ServiceInstance).(*simulator.ServiceInstance)
	if !ok || si.Content.OvfManager == nil {
		return
	}
	if m, ok := simulator.Map.Get(*si.Content.OvfManager).(*simulator.OvfManager); ok {
		simulator.Map.Put(&ovfManager{m})
	}
}

func (m *ovfManager) CreateDescriptor(ctx *simulator.Context, req *types.CreateDescriptor) soap.HasFault {
	body := new(methods.CreateDescriptorBody)
	vm, ok := ctx.Map.Get(req.Obj).(*simulator.VirtualMachine)
	if !ok {
		body.Fault_ = simulator.Fault("The object '"+req.Obj.Value+"' has already been deleted or has not been completely created",
			&types.ManagedObjectNotFound{Obj: req.Obj})
		return body
	}
	result := types.OvfCreateDescriptorResult{OvfDescriptor: ovfDescriptor(vm)}
	ovfFaults.Lock()
	errors, warnings := ovfFaults.errors, ovfFaults.warnings
	ovfFaults.Unlock()
	for i := 1; i <= errors; i++ {
		result.Error = append(result.Error, types.LocalizedMethodFault{
			Fault:            &types.OvfUnsupportedDeviceExport{OvfHardwareExport: types.OvfHardwareExport{VmPath: vm.Name}},
			LocalizedMessage: fmt.Sprintf("Test OVF error %d", i),
		})
	}
	for i := 1; i <= warnings; i++ {
		result.Warning = append(result.Warning, types.LocalizedMethodFault{
			Fault:            &types.OvfHardwareExport{VmPath: vm.Name},
			LocalizedMessage: fmt.Sprintf("Test OVF warning %d", i),
		})
	}
	body.Res = &types.CreateDescriptorResponse{Returnval: result}
	return body
}

func xmlText(s string) string {
	var b bytes.Buffer
	_ = xml.EscapeText(&b, []byte(s))
	return b.String()
}

// ovfDescriptor writes the VM's disks and their controllers in the OVF 1.x envelope.
func ovfDescriptor(vm *simulator.VirtualMachine) string {
	devices := vm.Config.Hardware.Device
	controllers := map[int32]types.BaseVirtualController{}
	for _, d := range devices {
		if c, ok := d.(types.BaseVirtualController); ok {
			controllers[d.GetVirtualDevice().Key] = c
		}
	}
	var refs, disks, items bytes.Buffer
	instance := 10
	usedControllers := map[int32]int{} // device key -> hardware item id
	n := 0
	for _, d := range devices {
		disk, ok := d.(*types.VirtualDisk)
		if !ok || disk.UnitNumber == nil {
			continue
		}
		c, ok := controllers[disk.ControllerKey]
		if !ok {
			continue
		}
		n++
		controllerType := reflect.TypeOf(c).Elem().Name()
		deviceID := fmt.Sprintf("/%s/%s%d:%d", vm.Self.Value, controllerType, c.GetVirtualController().BusNumber, *disk.UnitNumber)
		fmt.Fprintf(&refs, "    <File ovf:href=\"%s\" ovf:id=\"file%d\"/>\n", xmlText(deviceID), n)
		fmt.Fprintf(&disks, "    <Disk ovf:capacity=\"%d\" ovf:capacityAllocationUnits=\"byte\" ovf:diskId=\"vmdisk%d\""+
			" ovf:fileRef=\"file%d\" ovf:format=\"http://www.vmware.com/interfaces/specifications/vmdk.html#streamOptimized\""+
			" ovf:populatedSize=\"0\"/>\n", disk.CapacityInBytes, n, n)
		parent, seen := usedControllers[disk.ControllerKey]
		if !seen {
			instance++
			parent = instance
			usedControllers[disk.ControllerKey] = parent
			fmt.Fprintf(&items, "      <Item>\n        <rasd:Address>%d</rasd:Address>\n"+
				"        <rasd:ElementName>%s</rasd:ElementName>\n        <rasd:InstanceID>%d</rasd:InstanceID>\n"+
				"        <rasd:ResourceType>6</rasd:ResourceType>\n      </Item>\n",
				c.GetVirtualController().BusNumber, xmlText(controllerType), parent)
		}
		instance++
		fmt.Fprintf(&items, "      <Item>\n        <rasd:AddressOnParent>%d</rasd:AddressOnParent>\n"+
			"        <rasd:ElementName>Hard disk %d</rasd:ElementName>\n        <rasd:HostResource>ovf:/disk/vmdisk%d</rasd:HostResource>\n"+
			"        <rasd:InstanceID>%d</rasd:InstanceID>\n        <rasd:Parent>%d</rasd:Parent>\n"+
			"        <rasd:ResourceType>17</rasd:ResourceType>\n      </Item>\n",
			*disk.UnitNumber, n, n, instance, parent)
	}
	name := xmlText(vm.Name)
	return xml.Header +
		`<Envelope xmlns="http://schemas.dmtf.org/ovf/envelope/1" xmlns:cim="http://schemas.dmtf.org/wbem/wscim/1/common"` +
		` xmlns:ovf="http://schemas.dmtf.org/ovf/envelope/1"` +
		` xmlns:rasd="http://schemas.dmtf.org/wbem/wscim/1/cim-schema/2/CIM_ResourceAllocationSettingData"` +
		` xmlns:vmw="http://www.vmware.com/schema/ovf"` +
		` xmlns:vssd="http://schemas.dmtf.org/wbem/wscim/1/cim-schema/2/CIM_VirtualSystemSettingData"` +
		` xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">` + "\n" +
		"  <References>\n" + refs.String() + "  </References>\n" +
		"  <DiskSection>\n    <Info>Virtual disk information</Info>\n" + disks.String() + "  </DiskSection>\n" +
		"  <VirtualSystem ovf:id=\"" + name + "\">\n    <Info>A virtual machine</Info>\n    <Name>" + name + "</Name>\n" +
		"    <OperatingSystemSection ovf:id=\"1\" vmw:osType=\"" + xmlText(vm.Config.GuestId) + "\">\n" +
		"      <Info>The kind of installed guest operating system</Info>\n    </OperatingSystemSection>\n" +
		"    <VirtualHardwareSection>\n      <Info>Virtual hardware requirements</Info>\n" +
		"      <System>\n        <vssd:ElementName>Virtual Hardware Family</vssd:ElementName>\n" +
		"        <vssd:InstanceID>0</vssd:InstanceID>\n" +
		"        <vssd:VirtualSystemIdentifier>" + name + "</vssd:VirtualSystemIdentifier>\n" +
		"        <vssd:VirtualSystemType>" + xmlText(vm.Config.Version) + "</vssd:VirtualSystemType>\n      </System>\n" +
		items.String() +
		"    </VirtualHardwareSection>\n  </VirtualSystem>\n</Envelope>\n"
}
