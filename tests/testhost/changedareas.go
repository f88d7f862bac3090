package main

import (
	"bytes"
	"encoding/xml"
	"fmt"
	"math"
	"net/http"
	"os"
	"path/filepath"
	"strconv"
	"strings"
	"time"

	"github.com/vmware/govmomi/simulator"
	"github.com/vmware/govmomi/vim25/types"
)

// QueryChangedDiskAreas, which the simulator lacks, answered from the data each snapshot froze.
// A snapshot's disks carry the change id "<uuid>/<snapshot>"; asking a snapshot with the change
// id of an earlier one gives the 512-byte sectors in which the two frozen copies differ, and "*"
// gives the sectors holding anything but zeros. Another change id is a fault.
//
// POST /testhost/changedareas?piece=N&stall=1&beyond=1 makes later answers cover at most N
// bytes of the disk each, answer with a length of 0 (an answer that does not advance), or add
// an area past the disk's end; wrap=1 adds two areas whose ends pass the 64-bit range (one
// from each side) and makes an answer not at offset 0 claim a length up to and past the
// range's end (after scanning the rest of the disk); skip=1 makes answers claim to start one
// sector after the offset asked. No parameters restore whole, well-formed answers.
var changedAreas struct {
	piece  int64
	stall  bool
	beyond bool
	wrap   bool
	skip   bool
}

const sectorSize = 512

func init() {
	controlHandlers["changedareas"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		q := r.URL.Query()
		piece, _ := strconv.ParseInt(q.Get("piece"), 10, 64)
		c.mu.Lock()
		changedAreas.piece, changedAreas.stall, changedAreas.beyond = piece, q.Get("stall") == "1", q.Get("beyond") == "1"
		changedAreas.wrap, changedAreas.skip = q.Get("wrap") == "1", q.Get("skip") == "1"
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	interceptors = append(interceptors, func(c *control, op string, body []byte) ([]byte, bool) {
		if op != "QueryChangedDiskAreas" {
			return nil, false
		}
		c.mu.Lock()
		settings := changedAreas
		c.mu.Unlock()
		start := time.Now()
		answer, err := queryChangedDiskAreas(body, settings.piece, settings.stall, settings.beyond, settings.wrap, settings.skip)
		countHostWork(start)
		if err != nil {
			return fileFault(err.Error()), true
		}
		return answer, true
	})
}

// changeID is the change id a snapshot gives its disk.
func changeID(uuid, snapshot string) string { return uuid + "/" + snapshot }

func queryChangedDiskAreas(body []byte, piece int64, stall, beyond, wrap, skip bool) ([]byte, error) {
	snapshotRef := elementText(body, "snapshot")
	key, _ := strconv.ParseInt(elementText(body, "deviceKey"), 10, 32)
	start, _ := strconv.ParseInt(elementText(body, "startOffset"), 10, 64)
	change := elementText(body, "changeId")
	snapshot, ok := simulator.Map.Get(types.ManagedObjectReference{Type: "VirtualMachineSnapshot", Value: snapshotRef}).(*simulator.VirtualMachineSnapshot)
	if !ok {
		return nil, fmt.Errorf("snapshot %q not found", snapshotRef)
	}
	var disk *types.VirtualDisk
	var backing *types.VirtualDiskFlatVer2BackingInfo
	_ = eachFlatDisk(snapshot.Config.Hardware.Device, func(d *types.VirtualDisk, b *types.VirtualDiskFlatVer2BackingInfo) error {
		if int64(d.Key) == key {
			disk, backing = d, b
		}
		return nil
	})
	if disk == nil {
		return nil, fmt.Errorf("device %d is not a disk of snapshot %s", key, snapshotRef)
	}
	capacity := disk.CapacityInBytes
	if capacity == 0 {
		capacity = disk.CapacityInKB * 1024
	}
	folders := datastoreFolders()
	current, err := openFrozen(folders, backing, snapshotRef)
	if err != nil {
		return nil, err
	}
	defer current.close()
	var earlier *frozenCopy
	if change != "*" {
		prefix := backing.Uuid + "/"
		if !strings.HasPrefix(change, prefix) {
			return nil, fmt.Errorf("change id %q is not valid for this disk", change)
		}
		if earlier, err = openFrozen(folders, backing, strings.TrimPrefix(change, prefix)); err != nil {
			return nil, fmt.Errorf("change id %q is not valid for this disk", change)
		}
		defer earlier.close()
	}
	length := capacity - start
	if piece > 0 && length > piece && !(wrap && start > 0) {
		length = piece
	}
	if stall || length < 0 {
		length = 0
	}
	var areas strings.Builder
	add := func(from, size int64) {
		fmt.Fprintf(&areas, "<changedArea><start>%d</start><length>%d</length></changedArea>", from, size)
	}
	// The copies are compared a piece at a time: a disk is larger than the host's memory.
	end := start + length
	currentPiece := make([]byte, scanPiece)
	var earlierPiece []byte
	if earlier != nil {
		earlierPiece = make([]byte, scanPiece)
	}
	runStart := int64(-1)
	for base := start - start%sectorSize; base < end; base += scanPiece {
		cur, err := current.read(currentPiece, base)
		if err != nil {
			return nil, err
		}
		var ear []byte
		if earlier != nil {
			if ear, err = earlier.read(earlierPiece, base); err != nil {
				return nil, err
			}
		}
		for s := base; s < end && s < base+scanPiece; s += sectorSize {
			if sectorChanged(cur, ear, earlier != nil, s-base) {
				if runStart < 0 {
					runStart = s
				}
				continue
			}
			if runStart >= 0 {
				add(runStart, s-runStart)
				runStart = -1
			}
		}
	}
	if runStart >= 0 {
		add(runStart, end-runStart)
	}
	if beyond && length > 0 {
		add(capacity-sectorSize, 4*sectorSize)
	}
	claimedStart, claimedLength := start, length
	if wrap && length > 0 {
		add(math.MinInt64+5, -10)
		add(math.MaxInt64-10, 100)
		if start > 0 {
			claimedLength = math.MaxInt64
		}
	}
	if skip {
		claimedStart += sectorSize
	}
	return soapEnvelope(fmt.Sprintf(`<QueryChangedDiskAreasResponse xmlns="urn:vim25"><returnval>`+
		`<startOffset>%d</startOffset><length>%d</length>%s</returnval></QueryChangedDiskAreasResponse>`,
		claimedStart, claimedLength, areas.String())), nil
}

// sectorChanged tells whether the sector at offset at of a piece read from the current copy
// differs from the same piece of the earlier copy (or, without one, holds anything but zeros).
// A piece is shorter where its copy ends.
func sectorChanged(current, earlier []byte, compare bool, at int64) bool {
	end := at + sectorSize
	if end > int64(len(current)) {
		end = int64(len(current))
	}
	if at >= end {
		return false
	}
	if !compare {
		for _, b := range current[at:end] {
			if b != 0 {
				return true
			}
		}
		return false
	}
	if end > int64(len(earlier)) {
		return true
	}
	return !bytes.Equal(current[at:end], earlier[at:end])
}

// scanPiece is how much of each frozen copy a changed-area query holds at a time.
const scanPiece = 1 << 20

// frozenCopy is the copy a snapshot froze of a disk, open for reading in pieces.
type frozenCopy struct {
	file *os.File
	size int64
}

// openFrozen opens the copy a snapshot froze of the disk: the descriptor of the backing or of
// one of its parents names it.
func openFrozen(folders map[string]string, backing *types.VirtualDiskFlatVer2BackingInfo, snapshot string) (*frozenCopy, error) {
	for b := backing; b != nil; b = b.Parent {
		local, err := localPath(folders, b.FileName)
		if err != nil {
			return nil, err
		}
		text, err := os.ReadFile(local)
		if err != nil {
			return nil, err
		}
		if name := descriptorValue(string(text), "frozen."+snapshot); name != "" {
			f, err := os.Open(filepath.Join(filepath.Dir(local), name))
			if err != nil {
				return nil, err
			}
			info, err := f.Stat()
			if err != nil {
				f.Close()
				return nil, err
			}
			return &frozenCopy{f, info.Size()}, nil
		}
	}
	return nil, fmt.Errorf("no data frozen for snapshot %s", snapshot)
}

func (f *frozenCopy) close() { _ = f.file.Close() }

// read fills buf from offset off with what the copy holds there: fewer bytes, or none, where
// it ends.
func (f *frozenCopy) read(buf []byte, off int64) ([]byte, error) {
	n := int64(len(buf))
	if off >= f.size {
		n = 0
	} else if off+n > f.size {
		n = f.size - off
	}
	if _, err := f.file.ReadAt(buf[:n], off); err != nil {
		return nil, fmt.Errorf("frozen copy %s: %v", f.file.Name(), err)
	}
	return buf[:n], nil
}

func fileFault(message string) []byte {
	var text bytes.Buffer
	_ = xml.EscapeText(&text, []byte(message))
	return soapEnvelope(`<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>` + text.String() +
		`</faultstring><detail><FileFaultFault xmlns="urn:vim25" xsi:type="FileFault"><file>` + text.String() +
		`</file></FileFaultFault></detail></soapenv:Fault>`)
}
