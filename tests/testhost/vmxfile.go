package main

import (
	"fmt"
	"os"
	"path"
	"path/filepath"
	"sort"
	"strings"
	"sync"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// The simulator leaves a VM's ".vmx" empty and makes no ".vmxf". ESXi keeps the VM's
// configuration in the ".vmx" as "key = "value"" lines and an XML ".vmxf" beside it, and
// rewrites the ".vmx" whenever the configuration changes. Here every VM gets both at start-up
// and when it is created; the ".vmx" is written again after every task that leaves the VM's
// configuration rendering otherwise (reconfiguration, snapshots moving the live disks to their
// deltas, a rename). The ".vmxf" is written once, as ESXi leaves it alone afterwards.
//
// What the ".vmx" holds follows the configuration as the simulator keeps it: names, hardware
// version, guest, memory and CPUs, every controller with its disks (the live file each disk
// writes to), CD-ROMs and network cards, the UUIDs and the change-tracking flags once change
// tracking was switched on or off.
var vmxFiles struct {
	sync.Mutex
	written map[types.ManagedObjectReference]string // the ".vmx" text last written
}

func init() {
	vmxFiles.written = map[types.ManagedObjectReference]string{}
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		if strings.HasSuffix(op, "_Task") {
			writeVMXFiles()
		}
		return answer
	})
}

// writeVMXFiles writes the ".vmx" of every VM whose rendering changed since it was last
// written, and the ".vmxf" of each VM seen for the first time.
func writeVMXFiles() {
	vmxFiles.Lock()
	defer vmxFiles.Unlock()
	seen := map[types.ManagedObjectReference]bool{}
	for _, e := range simulator.Map.All("VirtualMachine") {
		vm, ok := e.(*simulator.VirtualMachine)
		if !ok {
			continue
		}
		last, known := vmxFiles.written[vm.Self]
		var vmxPath, text, vmxf string
		simulator.Map.WithLock(vm, func() {
			if vm.Config == nil {
				return
			}
			vmxPath = vm.Config.Files.VmPathName
			text = vmxText(vm)
			if !known { // the ".vmxf" is written once, with the first ".vmx"
				vmxf = vmxfText(vm)
			}
		})
		if text == "" {
			continue
		}
		seen[vm.Self] = true
		if known && last == text {
			continue
		}
		local, ok := datastoreFolder(vmxPath)
		if !ok {
			continue
		}
		if err := os.WriteFile(local, []byte(text), 0o644); err != nil {
			fmt.Fprintf(os.Stderr, "testhost: %s: %v\n", vmxPath, err)
			continue
		}
		if !known {
			name := strings.TrimSuffix(local, filepath.Ext(local)) + ".vmxf"
			if err := os.WriteFile(name, []byte(vmxf), 0o644); err != nil {
				fmt.Fprintf(os.Stderr, "testhost: %s: %v\n", name, err)
			}
		}
		vmxFiles.written[vm.Self] = text
	}
	for ref := range vmxFiles.written {
		if !seen[ref] {
			delete(vmxFiles.written, ref)
		}
	}
}

// vmxValue quotes a value as ESXi writes it: "|" followed by two hex digits stands for a
// byte that would end the value, start a comment or is a control character.
func vmxValue(s string) string {
	var b strings.Builder
	b.WriteByte('"')
	for i := 0; i < len(s); i++ {
		c := s[i]
		if c < 0x20 || c == 0x7F || c == '"' || c == '|' || c == '#' {
			fmt.Fprintf(&b, "|%02X", c)
			continue
		}
		b.WriteByte(c)
	}
	b.WriteByte('"')
	return b.String()
}

// vmxUUID writes "564d2a4c-8b3e-..." as ESXi's ".vmx" does: "56 4d 2a 4c ... 3e-1f ...".
func vmxUUID(uuid string) string {
	hex := strings.ReplaceAll(uuid, "-", "")
	if len(hex) != 32 {
		return ""
	}
	var pairs []string
	for i := 0; i < 32; i += 2 {
		pairs = append(pairs, strings.ToLower(hex[i:i+2]))
	}
	return strings.Join(pairs[:8], " ") + "-" + strings.Join(pairs[8:], " ")
}

// vmxGuestOS is the ".vmx" name of an API guest id: "otherGuest" is "other",
// "windows9_64Guest" "windows9-64", "otherGuest64" "other-64".
func vmxGuestOS(id string) string {
	name := strings.Replace(id, "Guest", "", 1)
	switch {
	case strings.HasSuffix(name, "_64"):
		name = strings.TrimSuffix(name, "_64") + "-64"
	case strings.HasSuffix(name, "64"):
		name = strings.TrimSuffix(name, "64") + "-64"
	}
	return name
}

// vmxDiskFile is a disk's file as the ".vmx" names it: relative beside the ".vmx", else by
// its datastore's volume path.
func vmxDiskFile(vmxPath, fileName string) string {
	vmxDS, vmxRel := splitDatastorePath(vmxPath)
	ds, rel := splitDatastorePath(fileName)
	if ds == vmxDS && path.Dir(rel) == path.Dir(vmxRel) {
		return path.Base(rel)
	}
	return "/vmfs/volumes/" + ds + "/" + rel
}

func splitDatastorePath(p string) (datastore, rel string) {
	end := strings.Index(p, "]")
	if !strings.HasPrefix(p, "[") || end < 0 {
		return "", p
	}
	return p[1:end], strings.TrimSpace(p[end+1:])
}

var scsiKinds = map[string]string{
	"VirtualLsiLogicController": "lsilogic", "VirtualLsiLogicSASController": "lsisas1068",
	"ParaVirtualSCSIController": "pvscsi", "VirtualBusLogicController": "buslogic",
}

var nicKinds = map[string]string{
	"VirtualE1000": "e1000", "VirtualE1000e": "e1000e", "VirtualVmxnet3": "vmxnet3",
	"VirtualVmxnet2": "vmxnet2", "VirtualPCNet32": "vlance", "VirtualSriovEthernetCard": "sriov",
}

// How the ".vmx" records each kind of MAC address the API names.
var vmxAddressTypes = map[string]struct{ name, key string }{
	"generated": {"generated", "generatedAddress"},
	"assigned":  {"vpx", "generatedAddress"},
	"manual":    {"static", "address"},
}

// controllerName is the ".vmx" key of a controller ("scsi0", "ide1", "sata0", "nvme0") and,
// for a SCSI controller, its virtualDev; "" for controllers the ".vmx" does not list.
func controllerName(d types.BaseVirtualDevice) (name, virtualDev string) {
	c, ok := d.(types.BaseVirtualController)
	if !ok {
		return "", ""
	}
	bus := c.GetVirtualController().BusNumber
	kind := fmt.Sprintf("%T", d)
	kind = kind[strings.LastIndex(kind, ".")+1:]
	switch {
	case scsiKinds[kind] != "":
		return fmt.Sprintf("scsi%d", bus), scsiKinds[kind]
	case kind == "VirtualIDEController":
		return fmt.Sprintf("ide%d", bus), ""
	case kind == "VirtualAHCIController":
		return fmt.Sprintf("sata%d", bus), ""
	case kind == "VirtualNVMEController":
		return fmt.Sprintf("nvme%d", bus), ""
	}
	return "", ""
}

type vmxLines struct{ strings.Builder }

func (l *vmxLines) set(key, value string) { l.WriteString(key + " = " + vmxValue(value) + "\n") }

func vmxBool(b bool) string {
	if b {
		return "TRUE"
	}
	return "FALSE"
}

// vmxText renders the VM's ".vmx"; the caller holds the VM's lock.
func vmxText(vm *simulator.VirtualMachine) string {
	config := vm.Config
	vmxPath := config.Files.VmPathName
	_, rel := splitDatastorePath(vmxPath)
	base := strings.TrimSuffix(path.Base(rel), path.Ext(rel))
	var l vmxLines
	l.set(".encoding", "UTF-8")
	l.set("config.version", "8")
	l.set("virtualHW.version", strings.TrimPrefix(config.Version, "vmx-"))
	l.set("nvram", base+".nvram")
	l.set("pciBridge0.present", "TRUE")
	l.set("svga.present", "TRUE")
	l.set("vmci0.present", "TRUE")
	l.set("hpet0.present", "TRUE")
	l.set("floppy0.present", "FALSE")
	if config.Firmware != "" && config.Firmware != "bios" {
		l.set("firmware", config.Firmware)
	}
	l.set("memSize", fmt.Sprint(config.Hardware.MemoryMB))
	l.set("numvcpus", fmt.Sprint(config.Hardware.NumCPU))
	if config.Hardware.NumCoresPerSocket > 1 {
		l.set("cpuid.coresPerSocket", fmt.Sprint(config.Hardware.NumCoresPerSocket))
	}

	devices := config.Hardware.Device
	controllers := map[int32]string{}
	for _, d := range devices {
		if name, dev := controllerName(d); name != "" {
			controllers[d.GetVirtualDevice().Key] = name
			if dev != "" {
				l.set(name+".virtualDev", dev)
			}
			if !strings.HasPrefix(name, "ide") {
				l.set(name+".present", "TRUE")
			}
		}
	}
	// Devices in the order of their controllers' keys, then of their units.
	var attached []types.BaseVirtualDevice
	for _, d := range devices {
		if _, ok := controllers[d.GetVirtualDevice().ControllerKey]; ok && d.GetVirtualDevice().UnitNumber != nil {
			switch d.(type) {
			case *types.VirtualDisk, *types.VirtualCdrom:
				attached = append(attached, d)
			}
		}
	}
	sort.SliceStable(attached, func(i, j int) bool {
		a, b := attached[i].GetVirtualDevice(), attached[j].GetVirtualDevice()
		if controllers[a.ControllerKey] != controllers[b.ControllerKey] {
			return controllers[a.ControllerKey] < controllers[b.ControllerKey]
		}
		return *a.UnitNumber < *b.UnitNumber
	})
	ctk := config.ChangeTrackingEnabled
	var ctkDisks []string
	for _, d := range attached {
		v := d.GetVirtualDevice()
		slot := fmt.Sprintf("%s:%d", controllers[v.ControllerKey], *v.UnitNumber)
		switch dev := d.(type) {
		case *types.VirtualDisk:
			file, mode := "", ""
			if b, ok := dev.Backing.(types.BaseVirtualDeviceFileBackingInfo); ok {
				file = b.GetVirtualDeviceFileBackingInfo().FileName
			}
			if b, ok := dev.Backing.(*types.VirtualDiskFlatVer2BackingInfo); ok {
				mode = b.DiskMode
			}
			if strings.HasPrefix(slot, "scsi") {
				l.set(slot+".deviceType", "scsi-hardDisk")
			}
			l.set(slot+".fileName", vmxDiskFile(vmxPath, file))
			if mode != "" && mode != string(types.VirtualDiskModePersistent) {
				l.set(slot+".mode", strings.ReplaceAll(mode, "_", "-"))
			}
			l.set(slot+".present", "TRUE")
			ctkDisks = append(ctkDisks, slot)
		case *types.VirtualCdrom:
			if iso, ok := dev.Backing.(*types.VirtualCdromIsoBackingInfo); ok {
				l.set(slot+".deviceType", "cdrom-image")
				l.set(slot+".fileName", vmxDiskFile(vmxPath, iso.FileName))
			} else {
				l.set(slot+".deviceType", "atapi-cdrom")
				l.set(slot+".fileName", "emptyBackingString")
				l.set(slot+".clientDevice", "TRUE")
			}
			l.set(slot+".present", "TRUE")
		}
	}
	nic := 0
	for _, d := range devices {
		card, ok := d.(types.BaseVirtualEthernetCard)
		if !ok {
			continue
		}
		kind := fmt.Sprintf("%T", d)
		key := fmt.Sprintf("ethernet%d", nic)
		nic++
		if dev := nicKinds[kind[strings.LastIndex(kind, ".")+1:]]; dev != "" {
			l.set(key+".virtualDev", dev)
		}
		if b, ok := d.GetVirtualDevice().Backing.(*types.VirtualEthernetCardNetworkBackingInfo); ok {
			l.set(key+".networkName", b.DeviceName)
		}
		info := card.GetVirtualEthernetCard()
		if kind, ok := vmxAddressTypes[info.AddressType]; ok {
			l.set(key+".addressType", kind.name)
			if info.MacAddress != "" {
				l.set(key+"."+kind.key, info.MacAddress)
			}
		}
		l.set(key+".present", "TRUE")
	}
	l.set("displayName", vm.Name)
	l.set("guestOS", vmxGuestOS(config.GuestId))
	if u := vmxUUID(config.Uuid); u != "" {
		l.set("uuid.bios", u)
	}
	if u := vmxUUID(config.InstanceUuid); u != "" {
		l.set("vc.uuid", u)
	}
	if ctk != nil {
		l.set("ctkEnabled", vmxBool(*ctk))
		for _, slot := range ctkDisks {
			l.set(slot+".ctkEnabled", vmxBool(*ctk))
		}
	}
	l.set("extendedConfigFile", base+".vmxf")
	return l.String()
}

// vmxfText renders the VM's ".vmxf"; the caller holds the VM's lock.
func vmxfText(vm *simulator.VirtualMachine) string {
	_, rel := splitDatastorePath(vm.Config.Files.VmPathName)
	return "<?xml version=\"1.0\"?>\n<Foundry>\n<VM>\n<VMId type=\"string\">" + vmxUUID(vm.Config.InstanceUuid) +
		"</VMId>\n<ClientMetaData>\n<clientMetaDataAttributes/>\n<HistoryEventList/></ClientMetaData>\n" +
		"<vmxPathName type=\"string\">" + xmlText(path.Base(rel)) + "</vmxPathName></VM></Foundry>\n"
}
