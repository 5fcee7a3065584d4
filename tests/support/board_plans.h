// Whole boards planned for mkboard to make: the sharing board and the board of the
// whole-exchange tests (four rooms, mail for the node, one node sharing Lobby, Mail and Tech).
#pragma once

#include <stdexcept>
#include <string>

#include "tools/mkboard/board.h"

// Makes the planned board in the host directory dir; throws when mkboard cannot.
inline void makePlannedBoard(const std::string& dir, const mkboard::BoardSpec& plan) {
    if (!mkboard::makeBoard(dir, plan)) throw std::runtime_error("board not made in " + dir);
}

// A board of four rooms (Lobby and Tech shared, Mail, SYSTEM) and one node sharing Lobby, Mail
// and Tech with it; no messages yet.
inline mkboard::BoardSpec sharingBoardPlan(const std::string& localName, const std::string& localId,
                                           const std::string& nodeName, const std::string& nodePhone) {
    mkboard::BoardSpec plan;
    plan.localNodeName = localName;
    plan.localNodeId = localId;
    plan.rooms.resize(4);
    plan.rooms[0].name = "Lobby";
    plan.rooms[0].flags = 1;
    plan.rooms[1].name = "Mail";
    plan.rooms[2].name = "SYSTEM";
    plan.rooms[3].name = "Tech";
    plan.rooms[3].flags = 1;
    mkboard::BoardNode remote;
    remote.name = nodeName;
    remote.phone = nodePhone;
    remote.netRooms.resize(3);
    remote.netRooms[0].roomName = "Lobby";
    remote.netRooms[1].roomName = "Mail";
    remote.netRooms[2].roomName = "Tech";
    plan.nodes.push_back(remote);
    return plan;
}

// fillerMessages: large messages of type 1 (never spooled out) put in the Lobby first, so that
// the node's messages make it scroll.
inline mkboard::BoardSpec exchangeBoardPlan(int fillerMessages = 0) {
    mkboard::BoardSpec plan = sharingBoardPlan("Home Base", "1234", "Citadel Demo", "5551234");
    plan.systemName = "Velmora Test";
    if (fillerMessages > 0) mkboard::addMessages(plan.rooms[0], fillerMessages, 3000, 1);
    mkboard::addMessages(plan.rooms[0], 3, 300);
    mkboard::addMessages(plan.rooms[3], 1, 2000);
    mkboard::BoardMessage mail;
    mail.recipient = "Sysop@Citadel Demo";
    mail.body = "Mail for the node's sysop.\n";
    plan.rooms[1].messages.push_back(mail);
    return plan;
}
