package main

import (
	"net/http"
	"strconv"
	"strings"
	"sync"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/methods"
	"github.com/vmware/govmomi/vim25/soap"
	"github.com/vmware/govmomi/vim25/types"
)

// A host lists one configuration-option descriptor per hardware version it can create, and
// each version offers its own disk provisionings. The simulator lists one version and no disk
// options; these versions stand for an older and a newer host generation.
type hardwareVersion struct {
	key   string
	thin  *bool // nil: the backing option has no thinProvisioned option
	scrub *bool // nil: no eagerlyScrub option
	flat2 bool  // a flat version-2 backing is offered at all
}

var hardwareVersions = []hardwareVersion{
	{key: "vmx-04"},
	{key: "vmx-07", thin: types.NewBool(true), flat2: true},
	{key: "vmx-08", thin: types.NewBool(false), scrub: types.NewBool(true), flat2: true},
	{key: "vmx-10", thin: types.NewBool(true), scrub: types.NewBool(true), flat2: true},
}

// POST /testhost/configkeys?count=N has every browser list N more versions ("vmx-100" on)
// before its own, as a host answering without measure would; each key's option has its version
// and offers no disk. 0 takes them back.
var moreVersions struct {
	mu    sync.Mutex
	count int
}

const firstMoreVersion = 100

func init() {
	controlHandlers["configkeys"] = controlHandler{http.MethodPost, func(_ *control, w http.ResponseWriter, r *http.Request) {
		n, err := strconv.Atoi(r.URL.Query().Get("count"))
		if err != nil || n < 0 {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		moreVersions.mu.Lock()
		moreVersions.count = n
		moreVersions.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
}

func moreVersionKeys() []string {
	moreVersions.mu.Lock()
	n := moreVersions.count
	moreVersions.mu.Unlock()
	keys := make([]string, 0, n)
	for i := 0; i < n; i++ {
		keys = append(keys, "vmx-"+strconv.Itoa(firstMoreVersion+i))
	}
	return keys
}

func isMoreVersion(key string) bool {
	n, err := strconv.Atoi(strings.TrimPrefix(key, "vmx-"))
	moreVersions.mu.Lock()
	defer moreVersions.mu.Unlock()
	return strings.HasPrefix(key, "vmx-") && err == nil && n >= firstMoreVersion && n < firstMoreVersion+moreVersions.count
}

func (b *environmentBrowser) QueryConfigOptionDescriptor(ctx *simulator.Context, req *types.QueryConfigOptionDescriptor) soap.HasFault {
	body := b.EnvironmentBrowser.QueryConfigOptionDescriptor(ctx, req)
	r, ok := body.(*methods.QueryConfigOptionDescriptorBody)
	if !ok || r.Res == nil || len(r.Res.Returnval) == 0 {
		return body
	}
	template := r.Res.Returnval[0]
	var list []types.VirtualMachineConfigOptionDescriptor
	keys := moreVersionKeys()
	for _, v := range hardwareVersions {
		keys = append(keys, v.key)
	}
	for _, key := range keys {
		d := template
		d.Key, d.Description = key, key
		list = append(list, d)
	}
	r.Res.Returnval = list
	return body
}

// versionOption is the option of a listed hardware version; nil for any other key.
func versionOption(key string) *types.VirtualMachineConfigOption {
	if isMoreVersion(key) {
		return &types.VirtualMachineConfigOption{Version: key, Description: key}
	}
	for _, v := range hardwareVersions {
		if v.key != key {
			continue
		}
		opt := &types.VirtualMachineConfigOption{Version: v.key, Description: v.key}
		disk := &types.VirtualDiskOption{}
		disk.Type = "VirtualDisk"
		if v.flat2 {
			flat := &types.VirtualDiskFlatVer2BackingOption{}
			flat.Type = "VirtualDiskFlatVer2BackingInfo"
			if v.thin != nil {
				flat.ThinProvisioned = &types.BoolOption{Supported: *v.thin}
			}
			if v.scrub != nil {
				flat.EagerlyScrub = &types.BoolOption{Supported: *v.scrub}
			}
			disk.BackingOption = append(disk.BackingOption, flat)
		} else {
			sparse := &types.VirtualDiskSparseVer2BackingOption{}
			sparse.Type = "VirtualDiskSparseVer2BackingInfo"
			disk.BackingOption = append(disk.BackingOption, sparse)
		}
		opt.HardwareOptions.VirtualDeviceOption = []types.BaseVirtualDeviceOption{disk}
		return opt
	}
	return nil
}
