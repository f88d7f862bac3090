// Command testhost serves a simulated ESXi host (or, with -vcenter, a vCenter) over TLS on
// 127.0.0.1 for the tests. It prints one JSON line with the address, the credentials, the
// certificate and each datastore's local folder, then serves until SIGINT or SIGTERM (or, with
// -stdin, until its standard input closes), and removes its datastore folders on the way out.
//
// It behaves like a real host where the simulator does not: logins and datastore transfers
// need the generated credentials, SOAP requests must keep each type's element order, a
// vCenter's VMs lie in folders, some of them off or suspended (inventory.go), VMs report
// ESXi's capabilities (capability.go) and keep their configuration files (vmxfile.go), and
// datastores are VMFS volumes (vmfs.go). -vms N serves N VMs, -diskkb K gives every VM disk
// K KiB (a large inventory's disks stay small on this machine), -disks N gives every VM N
// disks and -datastores N mounts N datastores.
//
// Calls the simulator lacks go in a file each: a type embedding the simulator's object gains
// the method, and replaces the object through simulator.Map.Put after model.Create.
//
// Build (offline, Debian's govmomi): GO111MODULE=off GOPATH=/usr/share/gocode go build
package main

import (
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"log"
	"net/url"
	"os"
	"os/signal"
	"sort"
	"syscall"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/mo"
)

type datastoreInfo struct {
	Name       string `json:"name"`
	Datacenter string `json:"datacenter"`
	Folder     string `json:"folder"`
}

type announcement struct {
	URL         string          `json:"url"`
	User        string          `json:"user"`
	Password    string          `json:"password"`
	Thumbprint  string          `json:"thumbprint"`
	Certificate string          `json:"certificate"`
	Datastores  []datastoreInfo `json:"datastores"`
}

func main() {
	vcenter := flag.Bool("vcenter", false, "serve vCenter's model instead of a single ESXi host")
	stdinStop := flag.Bool("stdin", false, "also stop when standard input closes (the parent died)")
	vmCount := flag.Int("vms", 0, "the number of VMs (0: the model's own, 2 on ESX and 4 on vCenter)")
	diskKB := flag.Int64("diskkb", 0, "every VM disk's capacity in KiB (0: the simulator's 1024)")
	diskCount := flag.Int("disks", 0, "the number of disks of every VM (0: the simulator's one)")
	datastoreCount := flag.Int("datastores", 0, "the number of datastores (0: the model's one)")
	flag.Parse()
	log.SetPrefix("testhost: ")

	model, user := simulator.ESX(), "root"
	if *vcenter {
		model, user = simulator.VPX(), "administrator@vsphere.local"
	}
	if *vmCount < 0 || *diskKB < 0 || *diskCount < 0 || *datastoreCount < 0 {
		log.Fatalf("-vms, -diskkb, -disks and -datastores take a count of 0 or more")
	}
	if *datastoreCount > 0 {
		model.Datastore = *datastoreCount
	}
	if *vmCount > 0 {
		model.Machine = machinesPerPool(model, *vcenter, *vmCount)
	}
	// Stop on a signal only after the model exists, so a signal during start-up cannot leave
	// datastore folders behind: it is handled once serving starts.
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGINT, syscall.SIGTERM)

	if err := model.Create(); err != nil {
		model.Remove()
		log.Fatalf("creating the model: %v", err)
	}
	defer model.Remove()
	if err := shapeInventory(model.Service, *vcenter, *vmCount); err != nil {
		log.Printf("shaping the inventory: %v", err)
		return
	}
	placeCdroms()
	vmfsDatastores()
	if err := addDisks(model.Service, *diskCount); err != nil {
		log.Printf("%v", err)
		return
	}
	useEnvironmentBrowsers()
	useOvfManager()
	useVirtualDiskManager()
	if err := fillDisks(*diskKB); err != nil {
		log.Printf("%v", err)
		return
	}
	writeVMXFiles()
	simulator.Map.AddHandler(snapshotDisks{})

	password, err := newPassword()
	if err != nil {
		log.Printf("%v", err)
		return
	}
	cert, err := newCertificate()
	if err != nil {
		log.Printf("%v", err)
		return
	}
	model.Service.TLS = cert.config()
	model.Service.Listen = &url.URL{Host: "127.0.0.1:0", User: url.UserPassword(user, password)}
	server := model.Service.NewServer()
	defer server.Close()
	// The listener is up but its port is not yet published, so no request can be in flight
	// while the handler is swapped for the guarded one.
	server.Config.Handler = newControl(newGuard(ignoreDefaultDeviceAdds(server.Config.Handler), user, password), user, password)

	out := announcement{
		URL:         server.URL.Scheme + "://" + server.URL.Host + server.URL.Path,
		User:        user,
		Password:    password,
		Thumbprint:  cert.thumbprint(),
		Certificate: cert.pem(),
		Datastores:  datastores(),
	}
	line, err := json.Marshal(out)
	if err != nil {
		log.Printf("%v", err)
		return
	}
	fmt.Println(string(line))

	if *stdinStop {
		go func() {
			_, _ = io.Copy(io.Discard, os.Stdin)
			stop <- syscall.SIGTERM
		}()
	}
	<-stop
}

func datastores() []datastoreInfo {
	var list []datastoreInfo
	for _, e := range simulator.Map.All("Datastore") {
		ds := e.(*simulator.Datastore)
		list = append(list, datastoreInfo{
			Name:       ds.Name,
			Datacenter: datacenterOf(ds),
			Folder:     ds.Info.GetDatastoreInfo().Url,
		})
	}
	// The registry's order is random; the first datastore is the one VMs are made on.
	sort.Slice(list, func(i, j int) bool { return list[i].Name < list[j].Name })
	return list
}

// datacenterOf names the datacenter a datastore belongs to (the dcPath of its downloads).
func datacenterOf(e mo.Entity) string {
	for parent := e.Entity().Parent; parent != nil; {
		p := simulator.Map.Get(*parent)
		if dc, ok := p.(*simulator.Datacenter); ok {
			return dc.Name
		}
		ent, ok := p.(mo.Entity)
		if !ok {
			break
		}
		parent = ent.Entity().Parent
	}
	return ""
}
