/*
 * prepared_path.h - finding files whose paths were written on Windows.
 *
 * Configuration tables and operators give paths such as "wemd\image\front.bmp"
 * relative to a drive root; the folders on the drive may also differ in letter
 * case from what was written ("Param" and "param" both occur). Plain C++.
 */
#ifndef KX_PREPARED_PATH_H
#define KX_PREPARED_PATH_H

#include <string>

/* The path with every backslash turned into '/'. */
std::string ToSlashPath(const std::string& path);

/* `name` in `folder`, with one '/' between them; an empty folder (the
 * current one) leaves the name as it is. */
std::string JoinPath(const std::string& folder, const std::string& name);

/*
 * The path of `relative` (either separator) under `root` as it exists on this
 * system. Each component that does not exist as written is looked up among
 * its folder's entries ignoring ASCII letter case; of several such entries the
 * first in byte order is taken. Components that exist in neither form are
 * kept as written, so the result then names where the file would be.
 * An empty root means the current folder: the result stays relative.
 */
std::string FindPreparedPath(const std::string& root, const std::string& relative);

/* A path as messages show it: a relative one (found under an empty root) as
 * the absolute path it stands for now, so the operator learns where the tool
 * looked; an absolute one as it is. */
std::string ShownPath(const std::string& path);

/* The folder part of a Windows-style relative path: everything before its
 * last separator (either kind); empty when there is none. */
std::string PreparedFolderOf(const std::string& relative);

#endif
